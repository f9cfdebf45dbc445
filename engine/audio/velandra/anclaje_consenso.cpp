/*
 * Turns the start proposals into one consensus record by trying rules from strongest to weakest.
 * Proposals without an epoch are dropped first; then the first "gcc" proposal decides, else the
 * best group of agreeing methods, else "clips" alone, else the heaviest single guess as "dudoso".
 * Each rule returns at once, so their order is the priority.
 */
#include "velandra/anclaje_consenso.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "filas/grabadora.h"

namespace velandra {

using herramientas::Json;

double _tol(const std::string& metodo, double tol_s) { return tolerancia_de(metodo, tol_s); }

namespace {

Json registro(std::optional<double> epoch, const char* estado, const std::vector<std::string>& metodos,
              const std::string& motivo) {
  Json r = Json::object();
  const filas::MedidaEditable v(r);
  v.fijar_epoca(epoch ? Json(*epoch) : Json(nullptr));
  v.fijar_estado(estado);
  v.fijar_metodos(metodos);
  r["motivo"] = motivo;
  return r;
}

std::vector<std::string> ordenados(const std::set<std::string>& s) { return {s.begin(), s.end()}; }

}  // namespace

Json consenso_grueso(const Candidatos& candidatos, double tol_s) {
  std::vector<const Candidato*> c;
  for (const Candidato& x : candidatos)
    if (x.epoch) c.push_back(&x);
  if (c.empty()) return registro(std::nullopt, "sin_anclar", {}, "ningún método dio resultado");

  // Correlation votes of camera clips decide on their own; the others only confirm them.
  for (const Candidato* g : c) {
    if (g->metodo != "gcc") continue;
    std::set<std::string> m;
    // The epoch stays exactly that of the votes; agreeing methods, each within its own tolerance,
    // only add their names.
    for (const Candidato* x : c)
      if (std::abs(*x->epoch - *g->epoch) <= _tol(x->metodo, tol_s)) m.insert(x->metodo);
    return registro(*g->epoch, "anclado", ordenados(m), "");
  }

  // Groups around each candidate: two different methods must agree.
  bool hay = false;
  std::pair<std::size_t, double> mejor_clave{0, 0.0};
  double mejor_epoch = 0.0;
  std::vector<std::string> mejor_metodos;
  for (const Candidato* r : c) {
    std::set<std::string> m;
    double total = 0.0, suma = 0.0, pesos = 0.0;
    for (const Candidato* x : c) {
      // The looser tolerance of the pair applies, measured from r only, so two members of a group
      // may lie further apart than that.
      if (std::abs(*x->epoch - *r->epoch) > std::max(_tol(r->metodo, tol_s), _tol(x->metodo, tol_s))) continue;
      m.insert(x->metodo);
      total += x->peso;
      // A device date counts towards agreement but never moves the mean: texto 100 with weight 3
      // and envolvente 104 with weight 1 give 404 / 4 = 101, wherever dispositivo lies.
      if (x->metodo != "dispositivo") {
        suma += *x->epoch * x->peso;
        pesos += x->peso;
      }
    }
    // The set counts methods, not proposals, so two from the same method don't confirm each other.
    if (m.size() < 2) continue;
    if (pesos == 0.0) pesos = 1.0;
    if (total == 0.0) total = 1.0;
    const std::pair<std::size_t, double> clave{m.size(), total};
    // The number of methods outranks weight: (3, 3.0) beats (2, 9.0). On equal keys the earlier
    // candidate's group stays.
    if (!hay || clave > mejor_clave) {
      hay = true;
      mejor_clave = clave;
      mejor_epoch = suma / pesos;
      mejor_metodos = ordenados(m);
    }
  }
  if (hay) return registro(mejor_epoch, "anclado", mejor_metodos, "");

  for (const Candidato* x : c)
    if (x->metodo == "clips") return registro(*x->epoch, "anclado", {"clips"}, "");

  const Candidato* mejor = c.front();
  for (const Candidato* x : c)
    if (x->peso > mejor->peso) mejor = x;
  return registro(*mejor->epoch, "dudoso", {mejor->metodo},
                  "sólo " + mejor->metodo + " lo ubicó; ningún otro método lo confirma");
}

}  // namespace velandra
