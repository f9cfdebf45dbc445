/*
 * Keeps one JSON record per data folder, listing recordings with their durations beside the model
 * folder and the load error. Reading checks the version and the shape, then rebuilds the list
 * sorted by path. A record that cannot be read costs a warning and counts as absent, whereas a
 * failed write or removal reaches the caller. The comparison with the measured records works on a
 * record already in memory and touches no file.
 */
#include "velandra/sin_modelo.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "filas/grabadora.h"
#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "proyecto/archivos.h"
#include "velandra/registro.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

constexpr int kVersion = 1;
// A list of file paths: far below this unless the file is not ours.
constexpr std::uint64_t kTope = std::uint64_t{16} << 20;

fs::path ruta_de(const fs::path& carpeta_datos) { return carpeta_datos / proyecto::ARCHIVO_VELANDRA_SIN_MODELO; }

std::string texto(const Json& j, const char* clave) {
  const Json& v = herramientas::miembro(j, clave);
  return v.is_string() ? v.get<std::string>() : "";
}

// Throws std::invalid_argument on another version, a missing list or an entry without a path;
// leer_sin_modelo turns that into its warning. A model or detail that is not text just becomes
// empty.
SinModelo desde_json(const Json& j) {
  if (!j.is_object() || herramientas::miembro(j, "version") != kVersion)
    throw std::invalid_argument("no es un registro de la versión " + std::to_string(kVersion));
  SinModelo s{texto(j, "modelo"), texto(j, "detalle"), {}};
  const Json& lista = herramientas::miembro(j, filas::kArchivos);
  if (!lista.is_array()) throw std::invalid_argument("sin la lista \"archivos\"");
  for (const Json& a : lista) {
    const std::string ruta = texto(a, "ruta");
    if (ruta.empty()) throw std::invalid_argument("un archivo sin ruta");
    const Json& d = herramientas::miembro(a, filas::kDuracionGrabacion);
    // Null, non-numeric, non-finite and non-positive durations become 0, which guardar_sin_modelo
    // writes back as null.
    const double dur = d.is_number() && std::isfinite(d.get<double>()) && d.get<double>() > 0 ? d.get<double>() : 0.0;
    s.archivos.push_back({ruta, dur});
  }
  std::sort(s.archivos.begin(), s.archivos.end(), [](const auto& x, const auto& y) { return x.ruta < y.ruta; });
  return s;
}

}  // namespace

void guardar_sin_modelo(const fs::path& carpeta_datos, const SinModelo& s) {
  Json archivos = Json::array();
  for (const auto& a : s.archivos)
    archivos.push_back({{"ruta", a.ruta}, {filas::kDuracionGrabacion, a.duracion_s > 0 ? Json(a.duracion_s) : Json(nullptr)}});
  const Json todo = {{"version", kVersion}, {"modelo", s.modelo}, {"detalle", s.detalle}, {filas::kArchivos, archivos}};
  herramientas::escribir_json(ruta_de(carpeta_datos), todo, herramientas::kFormaIndent2Utf8);
}

std::optional<SinModelo> leer_sin_modelo(const fs::path& carpeta_datos) {
  const fs::path p = ruta_de(carpeta_datos);
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  try {
    return desde_json(herramientas::leer_json(p, kTope));
  } catch (const std::exception& e) {
    // Has to run before the warning: a pause or cancel request must pass on, not be logged as an
    // unreadable file.
    plataforma::relanzar_interrupcion();
    log_aviso(p.filename().string() + " ilegible: " + e.what());
    return std::nullopt;
  }
}

void olvidar_sin_modelo(const fs::path& carpeta_datos) {
  std::error_code ec;
  // A missing file leaves ec clear, so just a real failure throws below.
  fs::remove(ruta_de(carpeta_datos), ec);
  if (ec) throw fs::filesystem_error("no se pudo borrar", ruta_de(carpeta_datos), ec);
}

std::vector<ArchivoSinModelo> sin_modelo_sin_ficha(const SinModelo& s, const Json& fichas) {
  std::vector<ArchivoSinModelo> r;
  for (const auto& a : s.archivos)
    if (!fichas.is_object() || !fichas.contains(a.ruta)) r.push_back(a);
  return r;
}

}  // namespace velandra
