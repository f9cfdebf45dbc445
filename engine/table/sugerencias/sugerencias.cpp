/*
 * Learns, from the clip lengths the user left in earlier projects, whether the minimum clip
 * duration could be shorter. `registrar` keeps an index file of project folders, the only state
 * the calls share. `calcular` reads that index and passes the folders to `duracion_minima`, which
 * gathers lengths from each project's pins and host log and picks a low or high one according to
 * the configured percentile. The switch `duracion_aprendida` stops both registering and learning.
 * Files that cannot be read count as having no data.
 */
#include "sugerencias/sugerencias.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "config/tablas.h"
#include "filas/mesa.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"
#include "rescates/rescates.h"

namespace sugerencias {

namespace {

using herramientas::miembro;

bool encendido() { return herramientas::es_verdad(miembro(config::CRITERIO(), "duracion_aprendida")); }

std::string ruta_indice(const std::string& indice) {
  return indice.empty() ? config::SUGERENCIA_DURACION().at("indice").get<std::string>() : indice;
}

// Resolves links as far as the path exists, so one folder has one spelling in the index and in the
// comparisons. If that fails, it settles for tidying the text of the path and does not throw.
fs::path resuelta(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) a = p;
  fs::path r = fs::weakly_canonical(a, ec);
  return ec ? a.lexically_normal() : r;
}

// `c` lies at or below `raiz`, component by component.
bool debajo(const fs::path& c, const fs::path& raiz) {
  auto i = c.begin();
  for (auto j = raiz.begin(); j != raiz.end(); ++j, ++i) {
    if (j->empty()) continue;  // the empty last component of a root written with "/"
    if (i == c.end() || *i != *j) return false;
  }
  return true;
}

// `ok` tells an empty file from one that could not be read, since both return an empty text.
std::string leer_bytes(const fs::path& f, bool& ok) {
  try {
    std::string s = plataforma::leer_bytes(f);
    ok = true;
    return s;
  } catch (const std::system_error&) {
    ok = false;
    return {};
  }
}

// Counts are read as double too, and the callers convert them. A missing key throws.
double cfg(const char* k) { return config::SUGERENCIA_DURACION().at(k).get<double>(); }

}  // namespace

// Allocated once and never destroyed, so the reference stays valid even while the process is
// exiting.
const std::vector<fs::path>& raices_temporales() {
  static const auto* r = new std::vector<fs::path>{"/tmp", "/private/tmp", "/private/var/folders"};
  return *r;
}

// `c` must come already resolved, as `registrar` passes it: the roots are resolved here, and a
// path still written through a link would not match them.
bool _temporal(const std::string& c, const std::vector<fs::path>& raices) {
  std::vector<fs::path> todas;
  std::error_code ec;
  const fs::path t = fs::temp_directory_path(ec);
  if (!ec) todas.push_back(t);
  todas.insert(todas.end(), raices.begin(), raices.end());
  const fs::path p(c);
  for (const auto& r : todas)
    if (debajo(p, resuelta(r))) return true;
  // These names count at any depth: a folder "verif-3" makes everything under it temporary, while
  // "scratchpad" must match exactly.
  for (const auto& parte : p) {
    const std::string s = parte.string();
    if (s == "scratchpad" || s.rfind("verif-", 0) == 0) return true;
  }
  return false;
}

// A missing index is simply empty. One that is broken, or whose JSON is not a list, also returns
// empty but is copied first. `calcular` comes through here as well, so the copy is repeated on
// each read until a registration writes a new index.
std::vector<std::string> _leer_indice(const std::string& indice) {
  const fs::path f(indice);
  std::error_code ec;
  if (fs::symlink_status(f, ec).type() == fs::file_type::not_found) return {};
  try {
    const Json j = herramientas::cargar(plataforma::leer_texto(f));
    if (j.is_array()) {
      std::vector<std::string> r;
      for (const auto& x : j)
        if (x.is_string()) r.push_back(x.get<std::string>());
      return r;
    }
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  // Unreadable: kept aside byte for byte before a registration replaces it.
  const fs::path bak = f.string() + ".bak";
  // Replaces an earlier copy. If the copy fails, nothing is printed and the index still counts as
  // empty.
  fs::copy_file(f, bak, fs::copy_options::overwrite_existing, ec);
  if (!ec)
    std::cout << "  [Sugerencias] índice de proyectos ilegible: copia en " << f.filename().string()
              << ".bak, se arma uno nuevo" << std::endl;
  return {};
}

void registrar(const fs::path& carpeta, const std::string& indice, const std::vector<fs::path>& raices) {
  if (!encendido()) return;
  const fs::path f(ruta_indice(indice));
  const std::string c = resuelta(carpeta).string();
  if (_temporal(c, raices)) return;
  Json lista = Json::array();
  // Rebuilds the list without this folder and without those that no longer exist. A project on a
  // disk that is not mounted is dropped too, until it is registered again.
  for (const auto& x : _leer_indice(f.string())) {
    std::error_code ec;
    if (x != c && fs::symlink_status(x, ec).type() != fs::file_type::not_found && !ec) lista.push_back(x);
  }
  // The current project goes last, so the front holds the ones registered longest ago, and those
  // are the first to go over the limit.
  lista.push_back(c);
  while (lista.size() > MAX_PROYECTOS) lista.erase(lista.begin());
  try {
    fs::create_directories(f.parent_path());
    herramientas::escribir_json(f, lista, herramientas::kFormaIndent2Utf8);
  } catch (const std::system_error&) {  // filesystem_error included: the registration is lost
  }
}

// Pairs of length and source, from the pins in and then from the host log. Lengths are not
// filtered here: zero or negative ones are discarded by `duracion_minima`.
std::vector<Ejemplo> _duraciones(const fs::path& carpeta) {
  std::vector<Ejemplo> r;
  for (const auto& p : rescates::leer(carpeta)) {
    if (filas::mesa::Entrada(p).estado() != "dentro") continue;
    r.emplace_back(filas::Tramo(p).hasta_exigido() - filas::Tramo(p).desde_exigido(), "rescate");
  }
  bool ok = false;
  const std::string texto = leer_bytes(carpeta / "marnepo.jsonl", ok);
  // One invalid UTF-8 byte discards the whole log, but the pins already gathered are kept. A line
  // that is not valid JSON, further down, loses only itself.
  if (!ok || !plataforma::utf8_valido(texto)) return r;
  std::istringstream lineas(texto);
  std::string l;
  while (std::getline(lineas, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // Only these two actions count: a line naming neither is not parsed (our writers never
    // escape plain letters).
    if (l.find("agregado") == std::string::npos && l.find("acortado") == std::string::npos) continue;
    Json j;
    try {
      j = herramientas::cargar(l);
    } catch (const herramientas::ErrorJson&) {
      continue;
    }
    const Json& accion = miembro(j, "accion");
    // The text search above may match another field, such as a "borrado" line for a file called
    // "agregado.mp4", so the action itself is checked here.
    if (accion != Json("agregado") && accion != Json("acortado")) continue;
    const Json& u = miembro(j, "usuario");
    if (!u.is_array() || u.size() != 2) continue;
    const auto a = herramientas::numero(u[0]), b = herramientas::numero(u[1]);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;  // never written so: skipped
    // A `usuario` of [10.2, 11.7] gives an example of about 1.5 s.
    r.emplace_back(*b - *a, "premiere");
  }
  return r;
}

std::optional<Json> duracion_minima(const std::vector<std::string>& carpetas, double min_actual) {
  if (!encendido()) return std::nullopt;
  // The set removes repeated folders, which would otherwise count as several projects.
  const std::set<std::string> unicas(carpetas.begin(), carpetas.end());
  const auto por_proyecto = static_cast<std::size_t>(cfg("min_por_proyecto"));
  std::vector<Ejemplo> todos;
  long long proyectos = 0;
  for (const auto& c : unicas) {
    std::vector<Ejemplo> suyos;
    // Only lengths under the current minimum matter, since the result can lower it but never raise
    // it.
    for (auto& e : _duraciones(c))
      if (e.first > 0 && e.first < min_actual) suyos.push_back(std::move(e));
    // A project with too few short clips adds neither to the project count nor to the examples.
    if (suyos.size() < por_proyecto) continue;
    ++proyectos;
    for (auto& e : suyos) todos.push_back(std::move(e));
  }
  std::sort(todos.begin(), todos.end());
  const std::size_t n = todos.size();
  // The `n - 1` below is unsigned and needs at least one example, which this check ensures as long
  // as `min_ejemplos` is 1 or more.
  if (proyectos < static_cast<long long>(cfg("min_proyectos")) || n < static_cast<std::size_t>(cfg("min_ejemplos")))
    return std::nullopt;
  // Takes an actual example, without interpolating: with a `percentil` of 0.25 and 10 examples,
  // floor(0.25 * 9) is 2, the third shortest. The outer min keeps the index in range if
  // `percentil` exceeds 1.
  const std::size_t k = std::min(static_cast<std::size_t>(std::floor(cfg("percentil") * static_cast<double>(n - 1))), n - 1);
  const double segundos = herramientas::redondear(std::max(cfg("piso"), todos[k].first), 3);
  // The examples are all shorter, but `piso` or the rounding can still reach the minimum: 2.9999
  // becomes 3.0, which is no improvement on 3.0.
  if (!(segundos < min_actual)) return std::nullopt;
  long long rescate = 0, premiere = 0;
  for (const auto& e : todos) (e.second == "rescate" ? rescate : premiere)++;
  return Json{{"segundos", segundos},
              {"ejemplos", static_cast<long long>(n)},
              {"proyectos", proyectos},
              {"actual", min_actual},
              {"fuentes", Json{{"rescate", rescate}, {"premiere", premiere}}}};
}

// Returns an empty object when there is nothing to suggest, so the caller looks for the key
// `duracion_minima`.
Json calcular(double min_actual, const std::string& indice) {
  const std::vector<std::string> carpetas = _leer_indice(ruta_indice(indice));
  const auto r = duracion_minima(carpetas, min_actual);
  Json b = Json::object();
  if (r) b["duracion_minima"] = *r;
  return b;
}

}  // namespace sugerencias
