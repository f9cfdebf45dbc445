/*
 * Numbers the footage rows so that nearby ids mean nearby event time within one camera group, then
 * adapts shot-length and light limits to a motion level and the shake limit to a measured
 * percentile. group_files assigns the ids; vecindario and group_motion depend on that numbering,
 * so its result must exist first, and group_motion needs the same rows it was built from. min_dur
 * and luz return the base unchanged up to MOVIDO_DESDE, which includes the 0.0 that pct gives for
 * no values.
 */
#include "contexto/contexto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <unordered_map>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "contexto/comun.h"
#include "filas/metraje.h"

namespace contexto {

using detalle::campo;

const bool MIN_DUR_ADAPTATIVO = config::interruptor("RUVO_PLANOS_CORTOS");

const std::map<std::string, double>& TOPES() {
  static const std::map<std::string, double> t{{"level1_max_shake", 25.0}};
  return t;
}

double pct(std::vector<double> vals, double q) {
  if (vals.empty()) return 0.0;
  const auto n = static_cast<long long>(vals.size());
  long long i = static_cast<long long>(q * static_cast<double>(n - 1));
  i = std::clamp(i, 0LL, n - 1);
  // Only position i has to be in its sorted place, so a full sort is avoided; six values at q =
  // 0.75 give i = 3.
  std::nth_element(vals.begin(), vals.begin() + i, vals.end());
  return vals[static_cast<std::size_t>(i)];
}

Contextos group_files(const Json& footage_analysis) {
  const Grupos grupos = grupos_camara(footage_analysis);
  struct Clave {
    const std::string* grupo;
    int sin_hora;
    double t;
    const std::string* ruta;
  };
  // The keys point into `grupos` and the rows, so both must outlive the sort and the numbering
  // loop.
  std::vector<Clave> claves;
  claves.reserve(grupos.size());
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    // A NaN time orders nowhere: it counts as no time.
    const std::optional<double> t = filas::Metraje(fila).inicio();
    claves.push_back({&grupos.at(ruta), t ? 0 : 1, t.value_or(0.0), &ruta});
  }
  std::sort(claves.begin(), claves.end(), [](const Clave& a, const Clave& b) {
    return std::tie(*a.grupo, a.sin_hora, a.t, *a.ruta) < std::tie(*b.grupo, b.sin_hora, b.t, *b.ruta);
  });
  Contextos r;
  int contador = 0;
  const std::string* previo = nullptr;
  for (const auto& c : claves) {
    // The gap keeps windows inside one group: after a last id of 4 the next group starts at 12,
    // and 4 + 3 stays below 12 - 3.
    if (previo && *previo != *c.grupo) contador += 2 * VECINOS + 1;
    r.poner(*c.ruta, contador);
    ++contador;
    previo = c.grupo;
  }
  return r;
}

std::vector<int> vecindario(const Contextos& grupos, int g) {
  std::set<int> ids;
  for (const auto& [_, id] : grupos)
    if (id >= g - VECINOS && id <= g + VECINOS) ids.insert(id);
  return {ids.begin(), ids.end()};
}

std::map<int, double> group_motion(const Json& footage_analysis, const Contextos& grupos) {
  std::unordered_map<std::string, const Json*> filas;
  filas.reserve(footage_analysis.size());
  for (const auto& [ruta, fila] : footage_analysis.items()) filas.emplace(ruta, &fila);

  std::unordered_map<int, std::vector<double>> por_id;
  por_id.reserve(grupos.size());
  for (const auto& [ruta, id] : grupos) {
    std::vector<double>& v = por_id[id];
    // Throws std::out_of_range if `grupos` names a path that has no row.
    detalle::movimientos(*filas.at(ruta), v);
  }
  std::map<int, double> r;
  std::vector<double> juntos;
  for (const auto& [_, g] : grupos) {
    juntos.clear();
    for (int k = g - VECINOS; k <= g + VECINOS; ++k) {
      auto it = por_id.find(k);
      if (it != por_id.end()) juntos.insert(juntos.end(), it->second.begin(), it->second.end());
    }
    r[g] = pct(juntos, 0.75);
  }
  return r;
}

double min_dur(double base, double motion_p75) {
  if (!MIN_DUR_ADAPTATIVO || motion_p75 <= MOVIDO_DESDE) return base;
  // Base 2.0 at motion 15.5 gives a fall of 0.5 and a minimum of 1.5 s.
  const double caida = (std::min(motion_p75, MOVIDO_HASTA) - MOVIDO_DESDE) / (MOVIDO_HASTA - MOVIDO_DESDE);
  return herramientas::redondear(std::max(1.0, base - caida * (base - 1.0)), 2);
}

Json thresholds(double shake_p75, const Json& clipint) {
  Json r = Json::object();
  // The cap is applied last, so it also lowers a base above it.
  for (const auto& [k, tope] : TOPES()) r[k] = std::min(tope, std::max(clipint.at(k).get<double>(), shake_p75));
  return r;
}

double luz(double bright_p75, double motion_p75, double base) {
  const Json& encendida = campo(config::CRITERIO(), "luz");
  if (!herramientas::verdadero(encendida) || motion_p75 <= MOVIDO_DESDE) return base;
  // A base above TOPE_LUZ stays as it is; base 60 with p75 80 gives 67.5.
  return std::min(std::max(base, TOPE_LUZ), std::max(base, bright_p75));
}

}  // namespace contexto
