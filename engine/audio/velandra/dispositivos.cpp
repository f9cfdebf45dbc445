/*
 * Turns a recorder's own file times into day times. Local starts, once their spread passes the
 * check, feed a second pass run per device: an anchored file places its siblings, and when none is
 * anchored an offset shared by the files' candidates does. Those placements join the caller's
 * candidate lists as "dispositivo" candidates and the consensus runs again, so they count as
 * further evidence instead of overwriting a result. The first consensus has to be complete before
 * the device loop, which picks its anchors from it.
 */
#include "velandra/dispositivos.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "filas/grabadora.h"
#include "herramientas/numerico.h"

namespace velandra {

using herramientas::Json;

PorRuta<double> inicios_locales(const std::map<std::string, double>& duraciones, const PorRuta<double>& mtimes) {
  PorRuta<double> r;
  r.reserve(mtimes.size());
  for (const auto& [p, m] : mtimes) {
    const auto d = duraciones.find(p);
    r.emplace_back(p, m - (d == duraciones.end() ? 0.0 : d->second));
  }
  return r;
}

bool mtimes_confiables(const PorRuta<double>& locales, const PorRuta<double>& duraciones) {
  if (locales.size() < 2) return false;
  double lo = locales.front().second, hi = lo;
  for (const auto& [p, l] : locales) {
    lo = std::min(lo, l);
    hi = std::max(hi, l);
  }
  // The 1.0 holds only when the list is empty; otherwise the list replaces it. Lengths of 600 and
  // 900 ask for a spread above 1800, and a list of zeros accepts any spread above 0.
  double largo = 1.0;
  if (!duraciones.empty()) {
    largo = duraciones.front().second;
    for (const auto& [p, d] : duraciones) largo = std::max(largo, d);
  }
  return hi - lo > 2.0 * largo;
}

std::pair<std::optional<double>, std::vector<std::string>> ajustar_dispositivo(
    const PorRuta<Candidatos>& candidatos, const PorRuta<double>& locales, const std::optional<std::string>& excluir,
    double tol_s, std::size_t min_archivos) {
  struct Implicado {
    double desfase;
    const std::string* ruta;
    double peso;
  };
  std::vector<Implicado> todos;
  for (const auto& [p, cs] : candidatos) {
    const double* l = en(locales, p);
    if (!l || (excluir && p == *excluir)) continue;
    for (const Candidato& c : cs)
      if (c.epoch && c.metodo != "dispositivo") todos.push_back({*c.epoch - *l, &p, c.peso});
  }
  std::set<std::string> rutas;
  for (const auto& i : todos) rutas.insert(*i.ruta);
  if (rutas.size() < min_archivos) return {std::nullopt, {}};

  // Compared as a pair: distinct files first, summed weight only on a tie, so 3 files weighing 3.0
  // beat 2 files weighing 10.0. An equal key keeps the earlier group.
  std::pair<std::size_t, double> mejor_clave{0, 0.0};
  std::vector<const Implicado*> mejor;
  std::set<std::string> mejor_rutas;
  // Each offset is tried as the centre of a window reaching `tol_s` to either side, so two members
  // of one group may lie up to twice `tol_s` apart.
  for (const Implicado& b : todos) {
    std::vector<const Implicado*> g;
    std::set<std::string> archivos;
    double peso = 0.0;
    for (const Implicado& x : todos)
      if (std::abs(x.desfase - b.desfase) <= tol_s) {
        g.push_back(&x);
        // A set, so a file with several candidates in the window supports it once, though each of
        // them adds its weight.
        archivos.insert(*x.ruta);
        peso += x.peso;
      }
    const std::pair<std::size_t, double> clave{archivos.size(), peso};
    if (mejor.empty() || clave > mejor_clave) {
      mejor_clave = clave;
      mejor = std::move(g);
      mejor_rutas = std::move(archivos);
    }
  }
  // The earlier check counted files with any usable offset; this one counts those that agree.
  if (mejor_rutas.size() < min_archivos) return {std::nullopt, {}};
  std::vector<double> d;
  for (const Implicado* x : mejor) d.push_back(x->desfase);
  return {herramientas::mediana(d), std::vector<std::string>(mejor_rutas.begin(), mejor_rutas.end())};
}

PorRuta<double> propagar_por_dispositivo(const PorRuta<double>& locales, const std::string& ancla, double ancla_epoch) {
  const double* la = en(locales, ancla);
  if (!la) return {};
  PorRuta<double> r;
  // Only the difference of local starts enters, so a constant clock error cancels: with the anchor
  // at local 500 and day time 10000, a file at local 560 lands at 10060.
  for (const auto& [p, l] : locales) r.emplace_back(p, ancla_epoch + (l - *la));
  return r;
}

Json anclar_con_dispositivo(PorRuta<Candidatos>& candidatos, const PorRuta<std::string>& dispositivos,
                            const PorRuta<double>& locales, const std::map<std::string, double>& duraciones,
                            double tol_s) {
  Json resultado = Json::object();
  for (const auto& [p, cs] : candidatos) resultado[p] = consenso_grueso(cs, tol_s);

  PorRuta<std::vector<std::string>> por_aparato;
  for (const auto& [p, a] : dispositivos) poner(por_aparato, a).push_back(p);

  for (const auto& [aparato, rutas] : por_aparato) {
    PorRuta<double> loc, dur;
    for (const std::string& p : rutas)
      if (const double* l = en(locales, p)) {
        loc.emplace_back(p, *l);
        const auto d = duraciones.find(p);
        dur.emplace_back(p, d == duraciones.end() ? 0.0 : d->second);
      }
    // Files of a device dropped here keep their first-pass record.
    if (loc.size() < 2 || !mtimes_confiables(loc, dur)) continue;

    PorRuta<Candidatos> cands_ap;
    for (const auto& [p, l] : loc) {
      const Candidatos* c = en(candidatos, p);
      cands_ap.emplace_back(p, c ? *c : Candidatos{});
    }
    std::vector<std::string> anclados;
    for (const auto& [p, l] : loc)
      if (resultado.contains(p) && filas::Medida(resultado[p]).estado() == "anclado") anclados.push_back(p);

    std::optional<std::string> ancla;
    PorRuta<double> nuevos;
    if (!anclados.empty()) {
      ancla = anclados.front();
      // The anchored file with the most methods becomes the anchor; the strict comparison leaves
      // ties to the first.
      for (const std::string& p : anclados)
        if (filas::Medida(resultado[p]).metodos().size() > filas::Medida(resultado[*ancla]).metodos().size()) ancla = p;
      for (auto& [p, e] : propagar_por_dispositivo(loc, *ancla, filas::Medida(resultado[*ancla]).epoca_guardada().get<double>()))
        if (p != *ancla) nuevos.emplace_back(p, e);
    } else {
      // Uses the default tolerance of ajustar_dispositivo, not `tol_s`.
      const auto [desfase, apoyo] = ajustar_dispositivo(cands_ap, loc);
      if (desfase)
        for (const auto& [p, l] : loc) nuevos.emplace_back(p, *desfase + l);
    }
    for (const auto& [p, e] : nuevos) poner(candidatos, p).push_back({e, "dispositivo", 1.0});
    for (const auto& [p, l] : loc) {
      // The anchor keeps its first-pass record and gets no `aparato`; other anchored files are
      // judged again with the device candidate added.
      if (ancla && p == *ancla) continue;
      const Candidatos* c = en(candidatos, p);
      Json r = consenso_grueso(c ? *c : Candidatos{}, tol_s);
      r["aparato"] = aparato;
      resultado[p] = std::move(r);
    }
  }
  return resultado;
}

}  // namespace velandra
