// The reference rule of which fragments enter the cut under the table controls and the pins.
// The application's table view computes the same rule; tests/datos/decidir_casos.json holds the
// cases both sides must agree on.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "filas/mesa.h"
#include "mesa/mesa.h"

namespace mesa {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

constexpr double kTolDur = 1e-9;
constexpr double kSoloAMano = 9.0;

double numero(const Json& v) { return v.get<double>(); }
double puntaje(const Json& fila) {
  const Json& sc = fila.at("sc");
  return sc.is_null() ? 0.0 : numero(sc);
}
double duracion(const Json& fila) { return numero(fila.at("f")) - numero(fila.at("i")); }

// A row with grid shots (`pz`) cut from a longer stretch (`rt`) is judged by that stretch's
// ratios: a rebuild measures the stretch again and takes its grid shots.
Json del_tramo(const Json& fila, Json r) {
  const Json& pz = miembro(fila, "pz");
  const Json& rt = miembro(fila, "rt");
  if (!r.is_object() || !pz.is_array() || pz.empty() || !rt.is_array() || rt.size() != 3) return r;
  for (int g = 0; g < 3; ++g)
    if (rt[g].is_number()) r[GRUPOS[g]] = rt[g];
  return r;
}

struct Regla {
  double fac[4];
  double md;
  double md_armado;

  bool fijo(const Json& fila) const {
    return verdadero(fila.at("e")) && (verdadero(fila.at("prot")) || fila.at("r").is_null());
  }

  bool parte_util(const Json& fila) const {
    const Json& rs = miembro(fila, "rs");
    if (!rs.is_array()) return false;
    double seguidos = 0;
    for (const auto& s : rs) {
      bool bien = true;
      for (std::size_t k = 0; k < 3 && k < s.size(); ++k) bien = bien && numero(s[k]) <= fac[k];
      seguidos = bien ? seguidos + 1 : 0;
      if (seguidos >= md) return true;
    }
    return false;
  }

  bool pasa(const Json& fila) const {
    const Json r = del_tramo(fila, migrar(fila.at("r")));
    if (r.is_null()) return false;
    const double exi = numero(r.at("exi"));
    if (exi >= kSoloAMano || exi > fac[3]) return false;
    for (int g = 0; g < 4; ++g)
      if (numero(r.at(GRUPOS[g])) > fac[g] && !parte_util(fila)) return false;
    const double dur = duracion(fila);
    if (verdadero(fila.at("corto"))) return dur >= md && md < md_armado - kTolDur;
    return md <= md_armado + kTolDur || dur >= md;
  }
};

}  // namespace

std::set<std::string> decidir(const Json& m, const Json& controles, const Json& fijados) {
  // 1. Controls in the current form; the minimum now and the one the cut applied.
  const Json ctl = migrar(controles);
  Regla regla{};
  for (int g = 0; g < 4; ++g) regla.fac[g] = fac(numero(ctl.at(GRUPOS[g])));
  const double dur_min = numero(m.at("durMin"));
  const Json& armado = miembro(m, "ajustes");
  const Json& dur_armado = miembro(armado, "dur");
  regla.md = min_dur(dur_min, numero(ctl.at("dur")));
  regla.md_armado = min_dur(dur_min, dur_armado.is_null() ? 0.5 : numero(dur_armado));
  const double frag = std::nearbyint(numero(ctl.at("frag")));  // halves to the even neighbour
  if (!(frag >= 0 && frag <= 3)) throw std::out_of_range("decidir: frag fuera de 0-3");
  const double lim = FRAG[static_cast<int>(frag)];

  // 2. Base.
  const Json& planos = m.at("planos");
  std::set<std::string> base;
  std::vector<bool> fijos(planos.size());
  for (std::size_t k = 0; k < planos.size(); ++k) {
    const Json& fila = planos[k];
    fijos[k] = regla.fijo(fila);
    if (fijos[k] || regla.pasa(fila)) base.insert(fila.at("id").get<std::string>());
  }
  auto id_de = [&](std::size_t k) { return planos[k].at("id").get<std::string>(); };

  // 2a. A take's last-chance shot is the cut's only for a take that gives no shot of its own: it
  // leaves once another row of its take is in by the controls or as a fixed choice (before the
  // moment, the pieces and the per-video limit, as the cut rescues it; a hand-marked speech and
  // the pins come after the rescue and give the take no shot).
  const auto marca = [&](std::size_t k, const char* clave) { return verdadero(miembro(planos[k], clave)); };
  std::set<long long> con_plano;
  for (std::size_t k = 0; k < planos.size(); ++k)
    if (base.count(id_de(k)) && !marca(k, kUltimaOportunidad) && !marca(k, kDiscursoMarcado))
      con_plano.insert(planos[k].at("a").get<long long>());
  for (std::size_t k = 0; k < planos.size(); ++k)
    if (marca(k, kUltimaOportunidad) && con_plano.count(planos[k].at("a").get<long long>())) base.erase(id_de(k));

  // 2b. A moment shown once: a row left out for it stays out while a row that shows the moment is
  // in (before the per-video limit, as the cut applies them); with none named it stays out.
  std::vector<std::string> tapados;
  for (std::size_t k = 0; k < planos.size(); ++k) {
    const Json& mm = miembro(planos[k], "mm");
    if (!mm.is_array() || fijos[k] || !base.count(id_de(k))) continue;
    bool libre = !mm.empty();
    for (const auto& id : mm) libre = libre && id.is_string() && !base.count(id.get<std::string>());
    if (!libre) tapados.push_back(id_de(k));
  }
  for (const auto& id : tapados) base.erase(id);

  // 2c. A long discard the controls let in enters as the pieces the cut's grid gives it.
  std::map<std::size_t, std::vector<bool>> trozos;
  for (std::size_t k = 0; k < planos.size(); ++k) {
    const Json& pz = miembro(planos[k], "pz");
    if (pz.is_array() && !pz.empty() && !fijos[k] && base.count(id_de(k))) trozos[k].assign(pz.size(), true);
  }

  // 3-4. Per-file ranking and limit, a row cut on the grid once per piece; removed rows keep their
  // place, fixed choices stay.
  struct Entrada {
    std::size_t k;
    long long z;  // piece, or -1: the row whole
  };
  auto inicio = [&](const Entrada& e) {
    return numero(e.z < 0 ? planos[e.k].at("i") : planos[e.k].at("pz")[static_cast<std::size_t>(e.z)].at("i"));
  };
  std::map<long long, std::vector<Entrada>> grupos;
  for (std::size_t k = 0; k < planos.size(); ++k) {
    const Json& fila = planos[k];
    if (verdadero(miembro(fila, "exento"))) continue;
    if (!base.count(id_de(k)) && miembro(fila, "g") != "quitado") continue;
    auto& g = grupos[fila.at("a").get<long long>()];
    const auto t = trozos.find(k);
    if (t == trozos.end()) g.push_back({k, -1});
    else
      for (std::size_t z = 0; z < t->second.size(); ++z) g.push_back({k, static_cast<long long>(z)});
  }
  for (auto& [a, filas] : grupos) {
    std::stable_sort(filas.begin(), filas.end(), [&](const Entrada& x, const Entrada& y) {
      const double px = puntaje(planos[x.k]), py = puntaje(planos[y.k]);
      if (px != py) return px > py;
      return inicio(x) < inicio(y);
    });
    for (std::size_t pos = 0; pos < filas.size(); ++pos) {
      const Entrada& e = filas[pos];
      if (static_cast<double>(pos) < lim || fijos[e.k]) continue;
      if (e.z < 0) base.erase(id_de(e.k));
      else trozos[e.k][static_cast<std::size_t>(e.z)] = false;
    }
  }
  for (const auto& [k, t] : trozos)
    if (std::find(t.begin(), t.end(), true) == t.end()) base.erase(id_de(k));

  // 5. Floor: a file that had a chosen row keeps its take's last chance, else its best row with
  // reasons (a quick rebuild rescues a take again with the span the cut rescued it with).
  std::map<long long, std::vector<std::size_t>> por_archivo;
  for (std::size_t k = 0; k < planos.size(); ++k) por_archivo[planos[k].at("a").get<long long>()].push_back(k);
  for (const auto& [a, filas] : por_archivo) {
    bool elegido = false, en_base = false;
    for (auto k : filas) {
      elegido = elegido || verdadero(planos[k].at("e"));
      en_base = en_base || base.count(id_de(k)) > 0;
    }
    if (!elegido || en_base) continue;
    const Json* mejor = nullptr;
    std::size_t mejor_k = 0;
    const auto ultima = std::find_if(filas.begin(), filas.end(), [&](std::size_t k) { return marca(k, kUltimaOportunidad); });
    if (ultima != filas.end()) {
      mejor = &planos[*ultima];
      mejor_k = *ultima;
    }
    const std::vector<std::size_t> ninguna;
    for (auto k : ultima != filas.end() ? ninguna : filas) {
      const Json r = migrar(planos[k].at("r"));
      if (!r.is_object() || r.empty()) continue;
      const Json& exi = miembro(r, "exi");
      if (!exi.is_number() || numero(exi) >= kSoloAMano) continue;
      const Json& f = planos[k];
      if (!mejor || puntaje(f) > puntaje(*mejor) || (puntaje(f) == puntaje(*mejor) && duracion(f) > duracion(*mejor))) {
        mejor = &f;
        mejor_k = k;
      }
    }
    if (mejor) {
      base.insert(mejor->at("id").get<std::string>());
      trozos.erase(mejor_k);  // a file's floor plays whole
    }
  }

  // 6-7. Hand pins override everything, on the row whole; a row in as its pieces gives their ids.
  std::map<std::string, bool> pin;
  for (const auto& p : fijados) {
    const Json& e = filas::mesa::Entrada(p).estado_guardado();
    if (e == "dentro" || e == "fuera") pin[p.at("id").get<std::string>()] = e == "dentro";
  }
  std::set<std::string> r;
  for (std::size_t k = 0; k < planos.size(); ++k) {
    const std::string id = id_de(k);
    auto it = pin.find(id);
    if (!(it != pin.end() ? it->second : base.count(id) > 0)) continue;
    const auto t = it == pin.end() ? trozos.find(k) : trozos.end();
    if (t == trozos.end()) {
      r.insert(id);
      continue;
    }
    for (std::size_t z = 0; z < t->second.size(); ++z)
      if (t->second[z]) r.insert(planos[k].at("pz")[z].at("id").get<std::string>());
  }
  return r;
}

}  // namespace mesa
