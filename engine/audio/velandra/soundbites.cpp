/*
 * Finds the key moments of measured recordings and stores them as time ranges. Phrases, laughs and
 * energy reactions each yield instants, which are widened, clipped and merged into pieces.
 * solo_soundbites reads the stored records, computes the pieces from that snapshot, and then
 * updates the document, checking each record again because it may have changed meanwhile. Storage
 * goes through a pair of replaceable functions, with defaults that work on the results file.
 */
#include "velandra/soundbites.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "filas/grabadora.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "proyecto/actualizar.h"
#include "velandra/ajustes.h"
#include "velandra/por_clip.h"
#include "velandra/registro.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

Json soundbites_de_archivo(const std::vector<Segmento>& segmentos, const fs::path& ruta,
                           const std::vector<std::string>& frases, double duracion_s,
                           const DetectorReacciones& reacciones, double antes, double despues) {
  std::vector<std::tuple<double, std::string, std::string>> momentos;
  for (auto& [t, que] : momentos_por_frase(segmentos, frases)) momentos.emplace_back(t, que, "frase");
  for (auto& [t, que] : momentos_por_risa(segmentos)) momentos.emplace_back(t, que, "risa");
  for (auto& [t, que] : momentos_por_reaccion(ruta, reacciones)) momentos.emplace_back(t, que, "energia");
  // The merge below compares a piece just with the one before it, which works because start times
  // never decrease after this sort.
  std::sort(momentos.begin(), momentos.end());
  Json piezas = Json::array();
  std::optional<double> ultimo;
  for (const auto& [t, que, por] : momentos) {
    const double ini = std::max(0.0, t - antes);
    // A duration of 0 means unknown, so the end is then not clipped.
    const double fin = std::min(duracion_s != 0.0 ? duracion_s : t + despues, t + despues);
    // Drops what clipping left too short, including a moment placed beyond the end, whose length
    // may be negative.
    if (fin - ini < MIN_SOUNDBITE_S) continue;
    // With antes 5 and despues 10, moments at 20 and 28 give 15–30 and 23–38, merged into 15–38.
    // The merged piece keeps the `por` of its first moment and joins the descriptions. Pieces that
    // merely touch stay apart.
    if (ultimo && ini < *ultimo) {
      Json& p = piezas.back();
      p["fin"] = std::max(p["fin"].get<double>(), fin);
      p["que"] = p["que"].get<std::string>() + " + " + que;
      ultimo = p["fin"].get<double>();
    } else {
      piezas.push_back(Json{{"inicio", herramientas::redondear(ini, 3)},
                            {"fin", herramientas::redondear(fin, 3)},
                            {"que", que},
                            {"por", por}});
      ultimo = fin;
    }
  }
  return piezas;
}

namespace {

const char* const kArchivo = ARCHIVO_RESULTADOS;

bool version_legible(const Json& v) {
  if (!v.is_number_integer()) return false;
  const auto n = v.get<long long>();
  return n >= 2 && n <= 5;
}

// The stored document, or none when it is missing; throws when it cannot be read.
std::optional<Json> documento(const fs::path& ruta) {
  // An error while checking is not taken for a missing file: it goes on to the read, which reports
  // the problem.
  std::error_code ec;
  if (!fs::exists(ruta, ec) && !ec) return std::nullopt;
  Json d = herramientas::leer_json(ruta);
  if (!d.is_object()) throw std::runtime_error("no es un objeto JSON");
  return d;
}

// A document of another version counts as having no records, so its contents are not interpreted.
Json archivos_de(const Json& d) {
  if (!version_legible(herramientas::miembro(d, "version"))) return Json::object();
  const Json& a = filas::archivos(d);
  return a.is_object() ? a : Json::object();
}

// The two functions treat trouble differently: reading logs a warning and returns an empty object,
// while updating lets the exception out so that a damaged document is not overwritten.
ServiciosResultados por_defecto() {
  ServiciosResultados s;
  s.leer = [](const fs::path& carpeta) {
    try {
      const auto d = documento(carpeta / kArchivo);
      return d ? archivos_de(*d) : Json::object();
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      log_aviso(std::string(kArchivo) + " ilegible: " + e.what());
      return Json::object();
    }
  };
  s.actualizar = [](const fs::path& carpeta, const std::function<void(Json&)>& cambiar) {
    const fs::path ruta = carpeta / kArchivo;
    Json guardado = Json::object();
    // The document is read again inside the lock, so `cambiar` works on its current contents and
    // not on an earlier snapshot. If it is missing or of another version, nothing is written and
    // the caller gets an empty object.
    proyecto::con_cerrojo(ruta, [&] {
      auto d = documento(ruta);
      if (!d || !version_legible(herramientas::miembro(*d, "version"))) return;
      Json& a = filas::archivos_editables(*d);
      if (!a.is_object()) a = Json::object();
      cambiar(a);
      herramientas::escribir_json(ruta, *d, herramientas::kFormaIndent2Utf8);
      guardado = a;
    });
    return guardado;
  };
  return s;
}

}  // namespace


Json solo_soundbites(const fs::path& carpeta_datos, const ServiciosGrabadora& servicios) {
  // The supplied functions are used just when both are set; mixing one with a default could read
  // from one store and write to another.
  const ServiciosResultados s =
      servicios.resultados.leer && servicios.resultados.actualizar ? servicios.resultados : por_defecto();
  const Json fichas = s.leer(carpeta_datos);
  if (!fichas.is_object() || fichas.empty()) {
    aviso("todavía no hay nada medido: primero corre el audio profesional");
    return Json::object();
  }
  const std::vector<std::string> frases = leer_frases_clave(carpeta_datos);
  struct Calculo {
    Json segmentos, duracion, piezas;
  };
  std::map<std::string, Calculo> calculados;
  long long total = 0;
  for (auto it = fichas.begin(); it != fichas.end(); ++it) {
    const Json& f = it.value();
    const filas::Grabadora g(f);
    if (g.clase() == CLASE_VACIO) continue;
    const Json& seg = herramientas::miembro(f, "segmentos");
    Json piezas = soundbites_de_archivo(segmentos_de_json(seg), it.key(), frases, g.duracion().value_or(0.0),
                                        servicios.reacciones);
    total += static_cast<long long>(piezas.size());
    if (!piezas.empty())
      aviso("  " + fs::path(it.key()).filename().string() + ": " + std::to_string(piezas.size()) + " momento(s)");
    // Segments and duration are kept as the evidence of what the pieces were computed from. An
    // empty list is kept too, so it replaces soundbites that no longer apply.
    calculados[it.key()] = {seg, g.duracion_guardada(), std::move(piezas)};
  }
  // Only the soundbites change, and only where the stored transcript is still the one used.
  const Json guardadas = s.actualizar(carpeta_datos, [&](Json& archivos) {
    for (auto& [ruta, c] : calculados) {
      auto f = archivos.find(ruta);
      if (f == archivos.end() || !f->is_object()) continue;
      // The duration counts as well as the transcript, since it clips the end of the pieces. A
      // record changed in between keeps its own soundbites.
      if (herramientas::miembro(*f, "segmentos") != c.segmentos ||
          filas::Grabadora(*f).duracion_guardada() != c.duracion)
        continue;
      if (filas::Grabadora(*f).clase() == CLASE_VACIO) continue;
      (*f)["soundbites"] = c.piezas;
    }
  });
  aviso(std::to_string(total) + " momento(s) clave en total" +
         (frases.empty() ? " (sólo energía: no declaraste frases)" : ""));
  return guardadas;
}

}  // namespace velandra
