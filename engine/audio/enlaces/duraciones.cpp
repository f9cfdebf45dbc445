#include "enlaces/duraciones.h"

#include <sys/stat.h>

#include <cmath>
#include <iostream>
#include <map>
#include <system_error>
#include <utility>

#include "enlaces/ondas.h"
#include "filas/grabadora.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "plataforma/archivos.h"
#include "proyecto/actualizar.h"

namespace enlaces {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The stored entries {path: {tamano, hora_ns, dur_s}}, by path; empty when the file is missing
// or cannot be taken as this version's.
using Guardadas = std::unordered_map<std::string, Json>;
Guardadas leer_guardadas(const fs::path& ruta) {
  Guardadas r;
  try {
    const Json datos = herramientas::cargar(plataforma::leer_bytes(ruta, plataforma::kTopeDecisiones));
    const Json& archivos = herramientas::miembro(datos, filas::kArchivos);
    if (herramientas::miembro(datos, "version") != Json(VERSION_DURACIONES) || !archivos.is_object()) return r;
    for (const auto& [audio, g] : archivos.items()) r.emplace(audio, g);
  } catch (const herramientas::ErrorJson&) {
  } catch (const std::system_error&) {
    // missing or unreadable: nothing kept
  }
  return r;
}

// The duration of stored entry `g` while its file is as it was when measured (state `e`).
std::optional<double> vigente(const Json& g, const EstadoArchivo& e) {
  const Json& dur = herramientas::miembro(g, "dur_s");
  if (herramientas::miembro(g, "tamano") != Json(e.tamano) || herramientas::miembro(g, "hora_ns") != Json(e.hora_ns) ||
      !dur.is_number() || !(dur.get<double>() > 0.0) || !std::isfinite(dur.get<double>()))
    return std::nullopt;
  return dur.get<double>();
}

// Adds `nuevas` to the stored entries and drops those of files changed or gone since.
void guardar(const fs::path& ruta, const Guardadas& nuevas) {
  proyecto::con_cerrojo(ruta, [&] {
    std::map<std::string, Json> todas(nuevas.begin(), nuevas.end());  // written in path order
    for (auto& [audio, g] : leer_guardadas(ruta)) {
      const auto e = todas.count(audio) ? std::nullopt : estado_archivo(audio);
      if (e && vigente(g, *e)) todas.emplace(audio, std::move(g));
    }
    Json archivos = Json::object();
    auto& miembros = static_cast<std::vector<std::pair<const std::string, Json>>&>(archivos.get_ref<Json::object_t&>());
    for (auto& [audio, g] : todas) miembros.emplace_back(audio, std::move(g));  // keys unique already
    herramientas::escribir_json(ruta, Json{{"version", VERSION_DURACIONES}, {filas::kArchivos, archivos}},
                                herramientas::kFormaIndent1Utf8);
  });
}

}  // namespace

std::optional<EstadoArchivo> estado_archivo(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return EstadoArchivo{static_cast<long long>(st.st_size),
                       static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::unordered_map<std::string, double> duraciones(const fs::path& d, const std::vector<std::string>& audios) {
  std::unordered_map<std::string, double> r;
  if (audios.empty()) return r;
  const fs::path ruta = d / ARCHIVO_DURACIONES;
  const Guardadas guardadas = leer_guardadas(ruta);
  Guardadas nuevas;
  for (const std::string& audio : audios) {
    if (r.count(audio)) continue;
    const auto e = estado_archivo(audio);
    const auto g = guardadas.find(audio);
    if (const auto dur = e && g != guardadas.end() ? vigente(g->second, *e) : std::nullopt) {
      r[audio] = *dur;
      continue;
    }
    const double dur = duracion_audio(audio);
    r[audio] = dur;
    // Kept only for the version that was measured, and only an answer.
    if (e && dur > 0.0 && std::isfinite(dur) && estado_archivo(audio) == e)
      nuevas[audio] = Json{{"tamano", e->tamano}, {"hora_ns", e->hora_ns}, {"dur_s", dur}};
  }
  if (nuevas.empty()) return r;
  try {
    guardar(ruta, nuevas);
  } catch (const std::system_error& e) {
    std::cerr << "  [Audio] no se guardaron las duraciones de los audios enlazados (" << ruta.string() << "): " << e.what()
              << std::endl;
  }
  return r;
}

}  // namespace enlaces
