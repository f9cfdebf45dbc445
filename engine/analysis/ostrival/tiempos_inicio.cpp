/*
 * Determines when a clip's recording began from ffprobe's JSON, falling back on the file's
 * modification time. _extract_recording_start_time obtains the probe text, from the shared probe
 * if it answers and else from a run of its own, and hands it to inicio_desde_sondeo, which does
 * all the interpreting. That function looks for a creation_time in the container, then in the
 * video streams, then in the other streams. A time with an offset is used directly, a naive one
 * needs an assumed zone, and without either the start is the modification time less the duration.
 */
#include "ostrival/tiempos_inicio.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "filas/sonda.h"
#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "medios/sonda.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/tiempos_fechas.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// A value as Python's float() reads it: a number, or a text holding one.
double a_real(const Json& v) {
  if (v.is_number() || v.is_boolean()) return v.get<double>();
  if (!v.is_string()) throw std::runtime_error("duration no es un número");
  const std::string s = v.get<std::string>();
  size_t a = s.find_first_not_of(" \t\n\r\f\v");
  size_t b = s.find_last_not_of(" \t\n\r\f\v");
  // A text of blanks alone has no first character to cut from, so it is refused before the substr.
  if (a == std::string::npos) throw std::runtime_error("could not convert string to float: '" + s + "'");
  const std::string t = s.substr(a, b - a + 1);
  const char* ini = t.c_str();
  char* fin = nullptr;
  errno = 0;
  double d = std::strtod(ini, &fin);
  // strtod stops at the first character it cannot use, so the end must match the end of the text;
  // hexadecimal is refused although strtod would take it.
  if (fin != ini + t.size() || t.find_first_of("xX") != std::string::npos)
    throw std::runtime_error("could not convert string to float: '" + s + "'");
  return d;
}

// Emptiness as Python's truth test sees it: absent, null, "", false, 0 and an empty list or
// object. The text "0" is not empty and goes on to be parsed.
bool vacio(const Json* v) {
  if (!v || v->is_null()) return true;
  if (v->is_string()) return v->get_ref<const std::string&>().empty();
  if (v->is_boolean()) return !v->get<bool>();
  if (v->is_number()) return v->get<double>() == 0.0;
  return v->empty();
}

// The pointer refers into `obj` and is valid while that document lives; a value that is not an
// object gives nullptr, so lookups can be chained without checks.
const Json* campo(const Json& obj, const char* clave) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(clave);
  return it == obj.end() ? nullptr : &*it;
}

// creation_time of the tags of `obj`, or nullptr when absent or empty.
const Json* creacion_de(const Json& obj) {
  const Json* tags = campo(obj, "tags");
  if (vacio(tags)) return nullptr;
  const Json* ct = campo(*tags, "creation_time");
  return vacio(ct) ? nullptr : ct;
}

// Turns "10:00:00Z" into "10:00:00+00:00", giving the parser a numeric offset. The search resumes
// 6 characters on, just past the inserted text.
void reemplazar_z(std::string& s) {
  for (size_t i = s.find('Z'); i != std::string::npos; i = s.find('Z', i + 6)) s.replace(i, 1, "+00:00");
}

}  // namespace

Json inicio_desde_sondeo(const std::optional<std::string>& salida, double fallback_mtime,
                         const std::optional<std::string>& assume_tz) {
  Json warnings = Json::array();
  double duracion = 0.0;
  Json tags = Json::object();
  // Captures by reference, so a record holds the notes and tags gathered up to the call; both must
  // be filled in before it.
  auto registro = [&](double ts, const char* fuente, const std::string& raw) {
    Json r = Json::object();
    r["timestamp"] = ts;
    r["source"] = fuente;
    r["raw"] = raw;
    r["warnings"] = warnings;
    r["tags"] = tags;
    return r;
  };
  // Without probe output no duration is known, so the modification time is returned as it is.
  if (!salida) return registro(fallback_mtime, "mtime", "");
  try {
    const Json doc = herramientas::cargar(*salida);
    if (!doc.is_object()) throw std::runtime_error("la salida de ffprobe no es un objeto");
    // Tags and duration are stored outside the try, ahead of the creation time, so a failure
    // further down still returns the tags and subtracts the duration.
    tags = tags_de(doc);
    const Json* fmt = campo(doc, "format");
    if (fmt && !fmt->is_null() && !fmt->is_object()) throw std::runtime_error("format no es un objeto");
    if (fmt && fmt->is_object()) {
      const Json* d = campo(*fmt, filas::sonda::kDuracion);
      if (!vacio(d)) duracion = a_real(*d);
    }
    const Json* ct = fmt ? creacion_de(*fmt) : nullptr;
    const Json* streams = campo(doc, "streams");
    if (!ct && streams && streams->is_array()) {
      for (const auto& s : *streams) {
        const Json* tipo = campo(s, "codec_type");
        // The assignment inside the condition runs for video streams only, and the loop stops at
        // the first one with a creation time. Other streams get their turn in the second pass.
        if (tipo && tipo->is_string() && *tipo == filas::sonda::kVideo && (ct = creacion_de(s))) break;
      }
      if (!ct)
        for (const auto& s : *streams)
          if ((ct = creacion_de(s))) break;
    }
    if (ct) {
      if (!ct->is_string()) throw std::runtime_error("creation_time no es un texto");
      const std::string raw = ct->get<std::string>();
      std::string texto = raw;
      reemplazar_z(texto);
      auto f = leer_iso8601(texto);
      if (!f) throw std::runtime_error("Invalid isoformat string: '" + texto + "'");
      // A stated offset settles the instant, so the assumed zone is ignored here.
      if (f->desfase_s) return registro(segundos_de(*f), "creation_time_utc", raw);
      if (assume_tz && !assume_tz->empty()) {
        // Computed before the note is added: if the zone cannot be used and this throws, the
        // fallback record does not claim that a zone was assumed.
        const double ts = segundos_en_zona(f->micros_locales, *assume_tz);
        warnings.push_back(std::string(AVISO_ZONA_SUPUESTA) + *assume_tz);
        return registro(ts, "creation_time_naive_local", raw);
      }
      // No return here: control leaves the try and the note travels with the modification-time
      // record.
      warnings.push_back(AVISO_SIN_ZONA);
    }
  } catch (const std::exception& e) {
    // This handler takes every standard exception, so a pause or cancel has to be passed on before
    // the error is written off as a bad probe.
    plataforma::relanzar_interrupcion();
    depurar_camaras(std::string("ostrival: ") + e.what());
  }
  // The modification time is taken as the end of the recording: 5000 with a duration of 120 gives
  // a start of 4880. If the duration was not read it is 0.
  return registro(fallback_mtime - duracion, "mtime", "");
}

Json _extract_recording_start_time(const fs::path& path, double fallback_mtime,
                                   const std::optional<std::string>& assume_tz) {
  std::optional<std::string> salida;
  std::shared_ptr<const medios::Sondeo> compartida;
  try {
    // The answer the read already asked for, else a probe of its own.
    compartida = medios::sondeo(ruta_para_ffmpeg(path), 10.0);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    // ffprobe could not be started: the probe below says so.
  }
  // An answer from the shared probe is final, even if its text turns out to be unusable; the clip
  // is not probed again.
  if (compartida) return inicio_desde_sondeo(compartida->texto, fallback_mtime, assume_tz);
  try {
    auto r = herramientas::sondear({"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams"}, path,
                                   10.0);
    if (r.vencido) throw std::runtime_error("ffprobe tardó más de 10 s");
    // Just a code of -1 counts as a probe that did not run. Any other exit code keeps its output,
    // and the parsing decides whether it is of use.
    if (r.codigo == -1) throw std::runtime_error(r.error);
    salida = std::move(r.salida);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    depurar_camaras(std::string("ostrival: ") + e.what());
  }
  return inicio_desde_sondeo(salida, fallback_mtime, assume_tz);
}

}  // namespace ostrival
