// The gaps of a record whose pieces changed: who each piece was joined next to, and the gap of
// every continuing piece whose neighbour changed, measured again on the camera clocks.
#include "filas/plan.h"
#include "firolento/firolento.h"
#include "firolento/interno.h"
#include "herramientas/numerico.h"

namespace firolento {

using herramientas::miembro;

namespace {

std::optional<std::string> ruta_de(const Json& pieza) {
  const Json& v = filas::Tramo(pieza).video_guardado();
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

}  // namespace

// The neighbour is taken from the side a piece was joined on: the next piece when `antes` is set,
// the previous one otherwise. A piece at that end of the list gets no neighbour but still has an
// entry.
Vecindad _vecinos_de(const Json& piezas) {
  Vecindad r;
  const std::size_t n = piezas.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto vf = ruta_de(piezas[i]);
    if (!vf) continue;
    const bool antes = herramientas::verdadero(miembro(piezas[i], "antes"));
    std::optional<std::string> vecino;
    if (antes && i + 1 < n) vecino = ruta_de(piezas[i + 1]);
    if (!antes && i > 0) vecino = ruta_de(piezas[i - 1]);
    r[*vf] = {vecino, antes};
  }
  return r;
}

Json _rehuecos(const Json& fa, const Json& piezas, const Vecindad& antes_de) {
  std::optional<std::size_t> yo;
  // The first piece marked "usuario" is the pivot; without one, no piece gets `antes`.
  for (std::size_t i = 0; i < piezas.size() && !yo; ++i)
    if (miembro(piezas[i], "por") == Json("usuario")) yo = i;
  Json copias = Json::array();
  for (std::size_t i = 0; i < piezas.size(); ++i) {
    Json p = piezas[i];
    // The flag is rebuilt from position, because a merge or a new order can move a piece across
    // the pivot.
    p.erase("antes");
    if (yo && i < *yo) p["antes"] = true;
    copias.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < copias.size(); ++i) {
    Json& p = copias[i];
    if (miembro(p, "por") != Json("continua")) continue;
    const bool antes = herramientas::verdadero(miembro(p, "antes"));
    if (antes ? i + 1 >= copias.size() : i == 0) continue;
    const Json& vecino = copias[antes ? i + 1 : i - 1];
    const auto yo_vf = ruta_de(p), su_vf = ruta_de(vecino);
    if (!yo_vf || !su_vf) continue;
    // Same neighbour on the same side: the stored gap and rule still hold.
    if (const auto it = antes_de.find(*yo_vf); it != antes_de.end() && it->second == std::make_pair(su_vf, antes))
      continue;
    const std::string& a = antes ? *yo_vf : *su_vf;
    const std::string& b = antes ? *su_vf : *yo_vf;
    const auto ta = inicio(fa, a), tb = inicio(fa, b);
    if (!ta || !tb) continue;
    // With `a` starting at 1000 and lasting 30 s, `b` at 1031.2 gives 1.2 ("pegado") and at 1035
    // gives 5.0 ("voz"). An overlap comes out negative, hence "pegado".
    const double h = herramientas::redondear(*tb - (*ta + largo(fa, a)), 2);
    if (herramientas::numero(miembro(p, "hueco_s")) == h) continue;
    p["hueco_s"] = h;
    p["regla"] = h <= HUECO_PEGADO_S ? "pegado" : "voz";
  }
  return copias;
}

}  // namespace firolento
