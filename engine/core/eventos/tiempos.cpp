/*
 * Adds up seconds by name in the run's shared record and turns that record into one JSON report.
 * The writers change the record under cerrojo(), while tiempos copies what it needs under the same
 * lock and calculates on the copies. Stage lengths are not stored: they are derived from the start
 * times in tramos.
 */
#include "eventos/tiempos.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "eventos/canal.h"
#include "eventos/interno.h"

namespace eventos {

namespace {

using Sumas = std::vector<std::pair<std::string, double>>;

// A linear search keeps one entry per name, in the order the names first came.
void sumar(Sumas& sumas, std::string_view nombre, double segundos) {
  for (auto& [n, s] : sumas) {
    if (n == nombre) {
      s += segundos;
      return;
    }
  }
  sumas.emplace_back(std::string(nombre), segundos);
}

Json objeto(const Sumas& sumas) {
  Json j = Json::object();
  // Rounding waits until here, so the running totals keep their full precision.
  for (const auto& [n, s] : sumas) j[n] = interno::redondear(s, 1);
  return j;
}

}  // namespace

void fondo(std::string_view nombre, double segundos) {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  sumar(interno::corrida().fondo, nombre, segundos);
}

void parte(std::string_view grupo, std::string_view nombre, double segundos) {
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  auto& partes = interno::corrida().partes;
  for (auto& [g, sumas] : partes) {
    if (g == grupo) {
      sumar(sumas, nombre, segundos);
      return;
    }
  }
  partes.emplace_back(std::string(grupo), Sumas{{std::string(nombre), segundos}});
}

Json tiempos(std::optional<double> fin) {
  const double t_fin = fin ? *fin : ahora();
  std::vector<std::pair<std::string, double>> tramos;
  Sumas fondos;
  std::vector<std::pair<std::string, Sumas>> partes;
  double t_cfg;
  {
    std::lock_guard<std::recursive_mutex> hold(cerrojo());
    const auto& c = interno::corrida();
    tramos = c.tramos;
    fondos = c.fondo;
    partes = c.partes;
    t_cfg = c.t_cfg;
  }
  Sumas etapas;
  for (size_t i = 0; i < tramos.size(); ++i) {
    // A stage lasts until the next one starts, the last until t_fin. Starts a=10, b=14, a=20 with
    // end 25 give a 4 + 5 = 9 and b 6.
    const double hasta = i + 1 < tramos.size() ? tramos[i + 1].second : t_fin;
    sumar(etapas, tramos[i].first, hasta - tramos[i].second);
  }
  // With no stage at all, the whole time since t_cfg counts as "antes".
  const double primero = tramos.empty() ? t_fin : tramos.front().second;

  Json r = Json::object();
  r["antes"] = interno::redondear(primero - t_cfg, 1);
  Json lista = Json::array();
  for (const auto& [id, s] : etapas) {
    Json e = Json::object();
    e["id"] = id;
    e["s"] = interno::redondear(s, 1);
    lista.push_back(std::move(e));
  }
  r["etapas"] = std::move(lista);
  r["fondo"] = objeto(fondos);
  for (const auto& [g, sumas] : partes) r[g + "_partes"] = objeto(sumas);
  return r;
}

}  // namespace eventos
