/*
 * Builds the timing record of a job, saves it as JSON under the log's base path and prints a short
 * summary to standard error. The stage times come from the event channel, the options from the
 * manifest and the material from the files in the project folder. A project file that is missing
 * or does not parse counts as absent, while an analysis of the wrong shape throws. Such failures
 * end in the catch of guardar_tiempos_en, which logs them instead of passing them to the job.
 */
#include "ruvo/tiempos_etapas.h"

#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/potencia.h"
#include "eventos/canal.h"
#include "eventos/tiempos.h"
#include "filas/grabadora.h"
#include "filas/medios.h"
#include "filas/plan.h"
#include "filas/tiempos.h"
#include "herramientas/archivos.h"
#include "plataforma/sistema.h"
#include "proyecto/comun.h"
#include "ruvo/registro.h"
#include "ruvo/traza.h"

namespace ruvo {

using herramientas::Json;
using proyecto::redondear;
using proyecto::verdad;

namespace {

// A project file as JSON; nullopt when it cannot be read or parsed.
std::optional<Json> leer_o_nada(const fs::path& ruta) {
  // Both handlers are empty so that control falls to the nullopt below; exceptions of other types
  // still reach the caller.
  try {
    return herramientas::leer_json(ruta);
  } catch (const herramientas::ErrorJson&) {
  } catch (const std::system_error&) {
  }
  return std::nullopt;
}

// The analysis rows; {} when the file is missing, cannot be read or is not JSON. One that holds no
// object is of another shape, a failure told by its head before the rest of it is read.
Json analisis_o_vacio(const fs::path& dir) {
  // Three outcomes are kept apart: a read or parse failure returns {} at once, an empty optional
  // means the root is no object and throws, and otherwise the object is moved out.
  std::optional<Json> fa;
  try {
    fa = herramientas::leer_objeto_json(dir / "footage_analysis.json");
  } catch (const herramientas::ErrorJson&) {
    return Json::object();
  } catch (const std::system_error&) {
    return Json::object();
  }
  if (!fa) throw std::invalid_argument("footage_analysis.json no es un objeto");
  return std::move(*fa);
}

// Python's `(x or {})`: a falsy value reads as an empty object.
Json objeto_o_vacio(const Json& x) { return verdad(x) ? x : Json::object(); }

// Null and 0 give 0.0, but a truthy value that is no number, such as "diez", throws in get and
// makes the whole summary fail.
double numero_o_cero(const Json& v) { return verdad(v) ? v.get<double>() : 0.0; }

// A missing key reads as null, while a value that is no object throws; callers that accept an
// empty value pass it through objeto_o_vacio first.
Json miembro(const Json& objeto, const char* clave) {
  if (!objeto.is_object()) throw std::invalid_argument(std::string("se esperaba un objeto con ") + clave);
  return objeto.contains(clave) ? objeto[clave] : Json(nullptr);
}

// Uses the JSON writer so that the summary shows numbers as JSON does, 8.0 rather than 8.
std::string num(const Json& v) { return herramientas::volcar(v); }

// transcribir and discursos are copied as they stand and default to true when absent. audio and
// foco_personas are reduced to a boolean, so an audio path in the manifest does not end up in the
// timing file.
Json opciones(const Json& p, bool rapido) {
  if (!p.is_object()) throw std::invalid_argument("el manifiesto no es un objeto");
  Json o = Json::object();
  o["transcribir"] = p.contains("transcribir") ? p["transcribir"] : Json(true);
  o["discursos"] = p.contains("discursos") ? p["discursos"] : Json(true);
  o["audio"] = verdad(miembro(p, "audio"));
  o["foco_personas"] = verdad(miembro(p, "foco_personas"));
  o["precision"] = miembro(p, "precision");
  o["rapido"] = rapido;
  o["potencia"] = config::potencia();
  return o;
}

Json maquina() {
  Json m = Json::object();
  m["nucleos"] = plataforma::nucleos();
  m["ram_gb"] = redondear(plataforma::ram_total_gb(), 1);
  return m;
}

// Needs total_s, etapas and fondo already in `o`, so it runs after the stage data has been merged.
void resumen_en_registro(const Json& o) {
  std::ostringstream s;
  const double total_s = o["total_s"].get<double>();
  // A total of 0.0 is replaced by 1 for the division only; the last line still prints the real
  // total.
  const double total = total_s == 0.0 ? 1.0 : total_s;
  for (const auto& e : o["etapas"]) {
    const double seg = e["s"].get<double>();
    s << "  [Tiempos] " << e["id"].get<std::string>() << " " << num(e["s"]) << " s ("
      << static_cast<long long>(std::nearbyint(100.0 * seg / total)) << " %)\n";
  }
  if (!o["fondo"].empty()) {
    s << "  [Tiempos] de fondo: ";
    bool primero = true;
    for (const auto& [nombre, seg] : o["fondo"].items()) {
      if (!primero) s << ", ";
      s << nombre << " " << num(seg) << " s";
      primero = false;
    }
    s << "\n";
  }
  s << "  [Tiempos] total " << num(o["total_s"]) << " s\n";
  // The text is collected first and sent in one piece, so a failure halfway through prints no
  // partial summary.
  std::cerr << s.str() << std::flush;
}

}  // namespace

Json _material(const fs::path& dir) {
  const Json fa = analisis_o_vacio(dir);
  if (!fa.is_object()) throw std::invalid_argument("footage_analysis.json no es un objeto");

  Json archivos = Json::object();
  if (auto m = leer_o_nada(dir / "medios.json"); m && m->is_object()) {
    const Json a = filas::medios::archivos(*m);
    if (a.is_object()) {
      // A falsy value, such as null or an empty list, leaves the codecs unknown; anything else
      // that is no object is an error.
      archivos = a;
    } else if (verdad(a)) {
      throw std::invalid_argument("medios.json: archivos no es un objeto");
    }
  }

  // The key is the array codec, width, height, fps. The output below reads it back by position, so
  // both must change together.
  struct Clase {
    Json clave;
    double minutos = 0.0;
    long long videos = 0;
  };
  std::vector<Clase> clases;
  long long videos = 0;
  double minutos = 0.0;
  for (const auto& [ruta, fila] : fa.items()) {
    const Json& md = filas::Metraje(fila).metadata();
    // A row without a metadata object is left out of the count and the minutes; one with metadata
    // but no duration still counts as a video, with 0 minutes.
    if (!md.is_object()) continue;
    ++videos;
    const double mins = numero_o_cero(filas::Metadatos(md).duracion_guardada()) / 60.0;
    minutos += mins;
    Json codec = nullptr;
    // A file absent from the index keeps a null codec, which is part of the key: it does not join
    // videos of the same size whose codec is known.
    if (archivos.contains(ruta)) {
      const Json tec = objeto_o_vacio(miembro(objeto_o_vacio(archivos[ruta]), "tec"));
      codec = miembro(tec, "codec");
    }
    const Json clave = Json::array({codec, miembro(md, "width"), miembro(md, "height"), filas::Metadatos(md).fps_guardado()});
    Clase* c = nullptr;
    for (auto& x : clases) {
      if (x.clave == clave) c = &x;
    }
    // The pointer is used only within this turn of the loop, because a later emplace_back may move
    // the elements. Classes therefore stay in order of first appearance.
    if (!c) c = &clases.emplace_back(Clase{clave});
    c->minutos += mins;
    c->videos += 1;
  }

  Json r = Json::object();
  r["videos"] = videos;
  // Minutes are added unrounded and rounded only here and per class, so the printed class minutes
  // may not add up exactly to this total.
  r["minutos_video"] = redondear(minutos, 2);
  Json lista = Json::array();
  for (const auto& c : clases) {
    lista.push_back({{"codec", c.clave[0]},
                     {"ancho", c.clave[1]},
                     {"alto", c.clave[2]},
                     {filas::tiempos::kFps, c.clave[3]},
                     {"cuadros_b", nullptr},
                     {"minutos", redondear(c.minutos, 2)},
                     {"videos", c.videos}});
  }
  r["clases"] = lista;

  // The microphone minutes appear only when velandra.json holds an object; with no recordings
  // listed the value is 0.0. For example, durations of 90 s, none and null give 1.5.
  if (auto v = leer_o_nada(dir / "velandra.json"); v && v->is_object()) {
    const Json a = filas::archivos(*v);
    double segundos = 0.0;
    if (verdad(a)) {
      for (const auto& [_, x] : a.items()) segundos += numero_o_cero(filas::Grabadora(x).duracion_guardada());
    }
    r["minutos_audio_mic"] = redondear(segundos / 60.0, 2);
  }
  return r;
}

void guardar_tiempos_en(const fs::path& base, const fs::path& dir, const std::string& comando,
                        const std::string& estado, double t0, const Json& p, bool rapido) {
  try {
    // The clock is read once, so the total and the end of the stage still open refer to the same
    // instant.
    const double fin = eventos::ahora();
    Json o = Json::object();
    o["v"] = 1;
    o["comando"] = comando;
    filas::tiempos::fijar_estado(o, estado);
    o["desde"] = proyecto::hora_local(t0);
    o["total_s"] = redondear(fin - t0, 1);
    const Json etapas = eventos::tiempos(fin);
    for (const auto& [k, v] : etapas.items()) o[k] = v;
    o["opciones"] = opciones(p, rapido);
    o["maquina"] = maquina();
    o["material"] = _material(dir);
    // The suffix is added with += because / would make it a separate file name inside a folder.
    fs::path ruta = base;
    ruta += ".tiempos.json";
    herramientas::escribir_json(ruta, o, herramientas::kFormaIndent1Utf8);
    // Printed only after the file has been written, so a failed write leaves the failure notice
    // and no summary.
    resumen_en_registro(o);
  } catch (...) {
    registrar_fallo("no se pudieron guardar los tiempos por etapa", std::current_exception());
  }
}

void _guardar_tiempos(const fs::path& dir, const std::string& comando, const std::string& estado, double t0,
                      const Json& p, bool rapido) {
  // Without a log base there is nowhere to put the file, so nothing is measured, written or
  // printed.
  const auto base = registro_base();
  if (!base) return;
  guardar_tiempos_en(*base, dir, comando, estado, t0, p, rapido);
}

}  // namespace ruvo
