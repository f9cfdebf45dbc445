// The read side: the published table's index by fragment id, and the pins that fall on rows.
#include <cmath>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "filas/mesa.h"
#include "filas/plan.h"
#include "mesa/mesa.h"
#include "plataforma/archivos.h"

namespace mesa {

namespace {

// A row's or entry's value of the wrong kind: the table cannot be used.
struct Inservible {};

const Json& clave(const Json& o, const char* k) {
  if (!o.is_object()) throw Inservible{};
  auto it = o.find(k);
  if (it == o.end()) throw Inservible{};
  return *it;
}

}  // namespace

std::map<std::string, FilaIndice> indice(const fs::path& d) {
  std::map<std::string, FilaIndice> r;
  try {
    const Json m = herramientas::cargar(plataforma::leer_texto(d / ARCHIVO));
    const Json& planos = clave(m, "planos");
    const Json& archivos = clave(m, filas::mesa::kArchivos);
    if (!archivos.is_array() || !planos.is_array()) throw Inservible{};
    for (const auto& fila : planos) {
      const Json& id = clave(fila, "id");
      const Json& a = clave(fila, "a");
      // A negative position would name a file counted from the end: not a position here.
      if (!id.is_string() || !a.is_number_integer() || a.is_number_unsigned()) throw Inservible{};
      const long long i = a.get<long long>();
      if (i < 0 || static_cast<std::size_t>(i) >= archivos.size()) throw Inservible{};
      const Json& ruta = clave(archivos[static_cast<std::size_t>(i)], "ruta");
      if (!ruta.is_string()) throw Inservible{};
      r.insert_or_assign(id.get<std::string>(), FilaIndice{fila, ruta.get<std::string>()});
    }
  } catch (const Inservible&) {
    return {};
  } catch (const std::system_error&) {  // missing, unreadable, not UTF-8
    return {};
  } catch (const herramientas::ErrorJson&) {
    return {};
  }
  return r;
}

Json _fijados(const Json& pines, const Json& archivos, const Json& planos) {
  Json r = Json::array();
  if (pines.empty()) return r;
  // Rows by their file's path, in table order.
  std::unordered_map<std::string, std::vector<const Json*>> por_ruta;
  for (const auto& fila : planos)
    por_ruta[archivos.at(fila.at("a").get<std::size_t>()).at("ruta").get<std::string>()].push_back(&fila);
  for (const auto& pin : pines) {
    const filas::Tramo tramo(pin);
    auto it = por_ruta.find(tramo.video_exigido());
    if (it == por_ruta.end()) continue;
    const double ini = tramo.desde_exigido();
    const double fin = tramo.hasta_exigido();
    const Json& est = filas::mesa::Entrada(pin).estado_guardado();
    for (const Json* fila : it->second) {
      const double i = fila->at("i").get<double>();
      const double f = fila->at("f").get<double>();
      if (std::fabs(ini - i) > TOL_PIN || std::fabs(fin - f) > TOL_PIN) continue;
      r.push_back(Json{{"id", fila->at("id")}, {filas::mesa::kEstado, est.is_null() ? Json("dentro") : est}});
    }
  }
  return r;
}

Json fijados(const fs::path& d, const Json& m, const Servicios& s) {
  for (const auto& e : filas::mesa::archivos_exigidos(m)) e.at("ruta").get<std::string>();  // a table without paths fails first
  return _fijados(rescates_leer(d, s), filas::mesa::archivos_exigidos(m), m.at("planos"));
}

}  // namespace mesa
