/*
 * Finds the places where a recorder split one take into two files and carries an anchor across
 * them. Paths are grouped into lanes by name pattern, each lane is sorted by the digit run that
 * acts as its counter, and neighbours become a pair when counter, length and, where usable,
 * modification times agree. The anchoring then walks the pairs in both directions, repeating until
 * a pass adds nothing, so an anchor can travel along a whole chain. The pairs are computed once,
 * before any record changes.
 */
#include "velandra/encadenados.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "filas/grabadora.h"
#include "velandra/ajustes.h"
#include "velandra/consultas.h"

namespace velandra {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

constexpr double kSinFechasS = 2.0;  // a lane whose times spread less tells nothing by them

// Compares character codes because isdigit is undefined for negative char values, which bytes of
// non-ASCII names can be.
bool digito(char c) { return c >= '0' && c <= '9'; }

struct Nombre {
  std::string carpeta;
  std::string tallo;
};
// Keeps only the last folder's name: "x/ZOOM/REC0012.wav" gives "ZOOM" and "REC0012". Equally
// named folders in different places therefore look the same.
Nombre partir(std::string_view ruta) {
  const std::filesystem::path p{std::string(ruta)};
  return {p.parent_path().filename().string(), p.stem().string()};
}

// Calls `grupo(desde, largo)` for every run of 3 or more digits of `s`, left to right.
template <class F>
void grupos(std::string_view s, F&& grupo) {
  for (std::size_t i = 0; i < s.size();) {
    if (!digito(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && digito(s[j])) ++j;
    if (j - i >= 3) grupo(i, j - i);
    // Jumps past the whole run, so a run of 1 or 2 digits is skipped and never joined to a later
    // one.
    i = j;
  }
}

std::uint64_t valor(std::string_view d) {
  constexpr auto tope = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = 0;
  for (char c : d) {
    const auto x = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. The test is exact: v
    // * 10 + x passes `tope` just when v exceeds (tope - x) / 10 in integer division.
    if (v > (tope - x) / 10) return tope;
    v = v * 10 + x;
  }
  return v;
}

std::optional<double> mtime(const std::string& ruta) {
  struct stat st{};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

double duracion(const Json& f) { return filas::Grabadora(f).duracion().value_or(0.0); }

bool anclado(const Json& f) { return filas::Grabadora(f).estado_anclaje() == "anclado"; }

// Not anchored, and no method but the device clock placed it.
bool abierto(const Json& f) {
  if (anclado(f)) return false;
  const Json& m = filas::Medida(filas::Grabadora(f).anclaje()).metodos();
  // A record without a method list counts as open, and so does an empty list, for which all_of is
  // true.
  if (!m.is_array()) return true;
  return std::all_of(m.begin(), m.end(), [](const Json& x) { return x.is_string() && x.get_ref<const std::string&>() == "dispositivo"; });
}

// Two integers give an integer, so a whole-second epoch keeps its JSON type: 1000 and 60 give
// 1060, or 940 when `restar` is set. Otherwise the result is a double.
Json suma(const Json& a, const Json& b, bool restar) {
  if (a.is_number_integer() && b.is_number_integer()) {
    const auto x = a.get<std::int64_t>(), y = b.get<std::int64_t>();
    return restar ? x - y : x + y;
  }
  return restar ? a.get<double>() - b.get<double>() : a.get<double>() + b.get<double>();
}

}  // namespace

std::vector<std::uint64_t> _cifras(std::string_view ruta) {
  const Nombre n = partir(ruta);
  std::vector<std::uint64_t> r;
  // "240105_0012_T1" yields 240105 and 12: leading zeros vanish and the single 1 is too short.
  grupos(n.tallo, [&](std::size_t i, std::size_t largo) { r.push_back(valor(std::string_view(n.tallo).substr(i, largo))); });
  return r;
}

std::string _pista(std::string_view ruta) {
  const Nombre n = partir(ruta);
  std::string r = n.carpeta + "/";
  // End of the text already copied or replaced. Each run first appends what lies before it, and
  // the tail follows after the loop, so "REC0012_T1" becomes "REC#_T1".
  std::size_t hecho = 0;
  grupos(n.tallo, [&](std::size_t i, std::size_t largo) {
    r.append(n.tallo, hecho, i - hecho);
    r += '#';
    hecho = i + largo;
  });
  r.append(n.tallo, hecho, std::string::npos);
  return r;
}

std::optional<std::size_t> _contador(const std::vector<std::string>& rutas) {
  if (rutas.empty()) return std::nullopt;
  std::vector<std::vector<std::uint64_t>> listas;
  std::size_t n = std::numeric_limits<std::size_t>::max();
  for (const auto& r : rutas) {
    listas.push_back(_cifras(r));
    n = std::min(n, listas.back().size());
  }
  std::optional<std::size_t> mejor;
  std::uint64_t menor = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::set<std::uint64_t> valores;
    for (const auto& l : listas) valores.insert(l[i]);
    // A repeated value at this position means it cannot order the files.
    if (valores.size() != listas.size()) continue;
    const std::uint64_t ancho = *valores.rbegin() - *valores.begin();
    // The <= hands ties to the position further right: 240105_0001 and 240106_0002 spread by 1 in
    // both runs, and the second run is chosen.
    if (!mejor || ancho <= menor) {
      mejor = i;
      menor = ancho;
    }
  }
  return mejor;
}

std::vector<Par> archivos_encadenados(const Json& fichas) {
  std::vector<Par> r;
  if (!fichas.is_object()) return r;
  std::vector<std::string> orden;
  std::map<std::string, std::vector<std::string>> carriles;
  for (const auto& [ruta, f] : fichas.items()) {
    if (filas::Grabadora(f).es_duplicado() || _cifras(ruta).empty() || duracion(f) == 0.0) continue;
    const std::string pista = _pista(ruta);
    auto [it, nuevo] = carriles.try_emplace(pista);
    // The map sorts its keys, so the order of first appearance is kept separately.
    if (nuevo) orden.push_back(pista);
    it->second.push_back(ruta);
  }
  for (const auto& pista : orden) {
    std::vector<std::string> rutas = carriles[pista];
    if (rutas.size() < 2) continue;
    const auto k = _contador(rutas);
    if (!k) continue;
    auto contador = [&](const std::string& ruta) { return _cifras(ruta)[*k]; };
    std::sort(rutas.begin(), rutas.end(), [&](const auto& a, const auto& b) { return contador(a) < contador(b); });
    // The longest file of the lane stands for the device's maximum length.
    double corte = 0.0;
    for (const auto& ruta : rutas) corte = std::max(corte, duracion(fichas.at(ruta)));
    std::map<std::string, double> fechas;
    // One unreadable time turns the date test off for the whole lane; counters and lengths then
    // decide alone.
    bool sin_fechas = false;
    for (const auto& ruta : rutas) {
      const auto t = mtime(ruta);
      if (t) fechas[ruta] = *t;
      else sin_fechas = true;
    }
    if (!sin_fechas) {
      const auto [lo, hi] = std::minmax_element(fechas.begin(), fechas.end(),
                                                [](const auto& a, const auto& b) { return a.second < b.second; });
      sin_fechas = hi->second - lo->second < kSinFechasS;
    }
    for (std::size_t i = 0; i + 1 < rutas.size(); ++i) {
      const std::string &a = rutas[i], &b = rutas[i + 1];
      const double da = duracion(fichas.at(a)), db = duracion(fichas.at(b));
      const std::uint64_t ca = contador(a);
      // The largest value may be a capped one, and adding 1 to it would wrap to 0.
      if (ca == std::numeric_limits<std::uint64_t>::max() || contador(b) != ca + 1) continue;
      // A file clearly shorter than the longest ended before the cut length, so nothing continues
      // it.
      if (da < corte - TOL_CORTE_S) continue;
      if (!sin_fechas) {
        const double d = fechas[b] - fechas[a];
        // The gap may match either length: times stamped at the end of writing differ by b's
        // length, times stamped at the start by a's. With a at 3600 s and b at 600 s, gaps near
        // 3600 or 600 both pass.
        if (std::abs(d - da) > TOL_CONTINUIDAD_S && std::abs(d - db) > TOL_CONTINUIDAD_S) continue;
      }
      r.emplace_back(a, b);
    }
  }
  return r;
}

std::vector<std::string> anclar_por_continuidad(Json& fichas) {
  std::vector<std::string> hechos;
  const std::vector<Par> pares = archivos_encadenados(fichas);
  // Each pass but the last anchors at least one file, and as many passes as pairs suffice for the
  // longest chain.
  for (std::size_t pasada = 0; pasada < pares.size(); ++pasada) {
    const std::size_t antes = hechos.size();
    for (const auto& [a, b] : pares) {
      // The length of the earlier file serves both directions: with a at 1000 lasting 3600, b
      // starts at 4600, and from b at 4600 a goes back to 1000.
      const Json da = filas::Grabadora(fichas.at(a)).duracion_exigida_guardada();
      const struct {
        const std::string& src;
        const std::string& dst;
        bool atras;
      } sentidos[] = {{a, b, false}, {b, a, true}};
      for (const auto& s : sentidos) {
        const Json& src = fichas.at(s.src);
        Json& dst = fichas.at(s.dst);
        const Json& epoch = filas::Medida(filas::Grabadora(src).anclaje()).epoca_guardada();
        if (!anclado(src) || !epoch.is_number() || !abierto(dst)) continue;
        const Json& previo = filas::Grabadora(dst).anclaje();
        // Edits a copy of the old record, so its other fields survive and `previo` is not changed
        // while being read.
        Json nuevo = previo.is_object() ? previo : Json::object();
        const filas::MedidaEditable a(nuevo);
        Json metodos = a.metodos().is_array() ? a.metodos() : Json::array();
        metodos.push_back("continuidad");
        const std::string nombre = std::filesystem::path(s.src).filename().string();
        a.fijar_estado("anclado");
        a.fijar_epoca(suma(epoch, da, s.atras));
        a.fijar_metodos(metodos);
        nuevo["motivo"] = (s.atras ? "termina donde empieza " : "sigue a ") + nombre;
        filas::GrabadoraEditable(dst).fijar_anclaje(nuevo);
        // The file just anchored can already be the source for a later pair in this same pass.
        hechos.push_back(s.dst);
      }
    }
    if (hechos.size() == antes) break;
  }
  return hechos;
}

}  // namespace velandra
