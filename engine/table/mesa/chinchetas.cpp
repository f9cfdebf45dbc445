// The hand pins on the table's rows: by span within the pins' tolerance, else through the plan
// shots a pin grew or removed; and the pins the table shows in force.
#include <cmath>
#include <set>
#include <unordered_map>

#include "filas/mesa.h"
#include "filas/plan.h"
#include "hoja/hoja.h"
#include "mesa/mesa.h"
#include "proyecto/descartes.h"
#include "proyecto/estado.h"

namespace mesa {

namespace {

using herramientas::miembro;

// Builds the key from video, start and end. Comparing it with a row's `id` is how plan shots are
// tied to table rows below.
std::string id_de(const Json& x) {
  const filas::Tramo t(x);
  return hoja::clave(t.video_exigido(), t.desde_exigido(), t.hasta_exigido());
}

}  // namespace

// True when the pin has the given state and its span overlaps the shot's on the same video. The
// comparisons are strict, so touching is not enough: a pin at 0 to 5 misses a shot at 5 to 8.
bool _pisa(const Json& r, const Json& x, const std::string& estado) {
  const filas::Tramo pin(r), plano(x);
  return pin.video_guardado() == plano.video_guardado() && filas::mesa::Entrada(r).estado() == estado &&
         pin.desde_exigido() < plano.hasta_exigido() && pin.hasta_exigido() > plano.desde_exigido();
}

// The timeline entries are pointed at, not copied, so `plan` must outlive the result. A plan that
// is not an object gives an empty list.
std::vector<Unido> _unidos(const Json& plan) {
  std::vector<Unido> r;
  if (!plan.is_object()) return r;
  const Json& tl = filas::linea(plan);
  if (tl.is_array())
    for (const auto& q : tl)
      if (herramientas::es_verdad(miembro(q, "rescatado_usuario"))) r.push_back(Unido{&q, "dentro"});
  for (const Json* q : proyecto::descartes_listados(plan))
    if (filas::Tramo(*q).motivo() == "quitado_usuario") r.push_back(Unido{q, "fuera"});
  return r;
}

// Maps row ids to pin states in two passes: pins that `_fijados` ties to a row, then plan shots
// overlapped by a pin of the same state.
Json chinchetas_de(const fs::path& d, const Json& plan, const Json& archivos, const Json& planos, const Servicios& s) {
  const Json pines = rescates_leer(d, s);
  Json mapa = Json::object();
  if (pines.empty()) return mapa;
  for (const auto& p : _fijados(pines, archivos, planos)) {
    const Json& e = filas::mesa::Entrada(p).estado_exigido_guardado();
    if (e == Json("dentro") || e == Json("fuera")) mapa[p.at("id").get<std::string>()] = e;
  }
  for (const auto& [x, estado] : _unidos(plan)) {
    const std::string id = id_de(*x);
    // The first pass wins: a row already tied to a pin keeps that state.
    if (mapa.contains(id)) continue;
    for (const auto& p : pines) {
      // One overlapping pin settles it, since `_pisa` only accepts pins whose state equals
      // `estado`.
      if (_pisa(p, *x, estado)) {
        mapa[id] = estado;
        break;
      }
    }
  }
  return mapa;
}

// Rebuilds the table and returns the pins, in their stored order, that still match a row or a plan
// shot shown as a row.
Json rescates_vigentes(const fs::path& d, const Servicios& s) {
  const Json m = generar(d, s);
  // Has to stay alive to the end, because `unidos` keeps pointers to its shots.
  const Json plan = proyecto::plan_valido(d);
  const Json& archivos = filas::mesa::archivos_exigidos(m);
  const Json& planos = m.at("planos");
  std::set<std::string> ids;
  for (const auto& f : planos) ids.insert(f.at("id").get<std::string>());
  std::vector<Unido> unidos;
  for (auto& u : _unidos(plan))
    if (ids.contains(id_de(*u.x))) unidos.push_back(u);
  // Rows by their file's path, for the span test.
  std::unordered_map<std::string, std::vector<const Json*>> por_ruta;
  for (const auto& f : planos)
    por_ruta[archivos.at(f.at("a").get<std::size_t>()).at("ruta").get<std::string>()].push_back(&f);
  Json r = Json::array();
  for (const auto& p : rescates_leer(d, s)) {
    bool vigente = false;
    const filas::Tramo pin(p);
    auto it = por_ruta.find(pin.video_exigido());
    // Both ends must lie within TOL_PIN of the same row, the limit included.
    if (it != por_ruta.end())
      for (const Json* f : it->second)
        if (std::fabs(pin.desde_exigido() - f->at("i").get<double>()) <= TOL_PIN &&
            std::fabs(pin.hasta_exigido() - f->at("f").get<double>()) <= TOL_PIN) {
          vigente = true;
          break;
        }
    // Overlap is tried only when no row matched by span, and the loop stops at the first hit.
    for (std::size_t i = 0; !vigente && i < unidos.size(); ++i) vigente = _pisa(p, *unidos[i].x, unidos[i].estado);
    if (vigente) r.push_back(p);
  }
  return r;
}

}  // namespace mesa
