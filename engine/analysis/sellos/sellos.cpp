/*
 * Stamps stored results with the engine version and a short hash of the parameters that produced
 * them. `recetas` completes each datum's parameters, hashes their canonical text and saves what
 * each hash stands for in a JSON file of the folder; it comes before `fila`, which copies hashes
 * from such a map into a row. `transcripcion` adds one hash to an existing row, and `corrida`
 * appends a record of a run to the folder's file. Both file writers go through `actualizar`, which
 * locks, reads, changes and rewrites.
 */
#include "sellos/sellos.h"

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "ajustes_base/ajustes.h"
#include "herramientas/archivos.h"
#include "herramientas/registro.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace sellos {

namespace {

// Allocated once and not destroyed, so it stays usable while static objects are torn down. It
// excludes threads of this process only.
std::mutex& cerrojo_archivo() {
  static auto* m = new std::mutex;
  return *m;
}

// Standard error, or the process's log sink where the program set one.
herramientas::CanalRegistro& canal() {
  static auto* c = new herramientas::CanalRegistro("sellos");
  return *c;
}

std::atomic<bool> ya_avisado{false};

// The first failure of the process is always shown; later ones only with RUVO_DEBUG=1.
void registrar_fallo(const std::string& texto) {
  // `exchange` returns the previous value, so of several threads failing together exactly one sees
  // false and counts as the first.
  const bool primera = !ya_avisado.exchange(true);
  if (!primera && !config::interruptor("RUVO_DEBUG")) return;
  canal().aviso(texto);
}

// Last named component of the path: "/a/b/" has an empty filename, so the loop steps up to "/a/b"
// and gives "b". An unset variable or the bare root gives "".
std::string base_instalada() {
  const std::optional<fs::path> b = config::ruta("QUELMORA_BASE");
  if (!b) return "";
  fs::path p = *b;
  while (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p.filename().string();
}

// Rebuilds objects at every depth by inserting their keys in sorted order. Arrays keep their
// order, which is part of the value: {"b":1,"a":[2,1]} becomes {"a":[2,1],"b":1}.
Json ordenar(const Json& v) {
  if (v.is_object()) {
    std::vector<std::string> claves;
    for (const auto& [k, _] : v.items()) claves.push_back(k);
    std::sort(claves.begin(), claves.end());  // UTF-8 byte order is code-point order
    Json o = Json::object();
    for (const auto& k : claves) o[k] = ordenar(v[k]);
    return o;
  }
  if (v.is_array()) {
    Json a = Json::array();
    for (const auto& x : v) a.push_back(ordenar(x));
    return a;
  }
  return v;
}


std::optional<std::string> version_plist(const fs::path& archivo) {
  std::string datos;
  try {
    datos = plataforma::leer_bytes(archivo, 16u * 1024 * 1024);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (datos.empty()) return std::nullopt;
  plist_t raiz = nullptr;
  plist_from_memory(datos.data(), static_cast<uint32_t>(datos.size()), &raiz);
  if (!raiz) return std::nullopt;
  std::optional<std::string> r;
  if (plist_get_node_type(raiz) == PLIST_DICT) {
    plist_t n = plist_dict_get_item(raiz, "CFBundleShortVersionString");
    if (n && plist_get_node_type(n) == PLIST_STRING) {
      char* s = nullptr;
      // libplist hands over a copy that must be freed here, whereas `n` belongs to `raiz` and goes
      // with it.
      plist_get_string_val(n, &s);
      if (s) {
        r = std::string(s);
        std::free(s);
      }
    }
  }
  plist_free(raiz);
  return r;
}

std::optional<std::string> version_checkout(const fs::path& archivo) {
  try {
    const Json j = herramientas::leer_json(archivo);
    if (j.is_object() && j.contains("version") && j["version"].is_string()) return j["version"].get<std::string>();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string ahora_local() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  return b;
}

}  // namespace

// Two levels above the resolved executable: /x/m/bin/prog gives /x/m. Empty when the link cannot
// be resolved, which `version_de` turns into "?".
fs::path raiz_motor() {
  std::error_code ec;
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path();
}

// For a root /A/B/C the property list is looked up at /A/Info.plist, and it wins over the
// checkout's file.
std::string version_de(const fs::path& raiz) {
  if (raiz.empty()) return "?";
  if (auto v = version_plist(raiz.parent_path().parent_path() / "Info.plist")) return *v;
  // The Windows program's version resource would come next; that form is not built here.
  if (auto v = version_checkout(raiz / CONFIG_CHECKOUT)) return *v;
  return "?";
}

// Computed on the first call and kept, so files replaced during the run do not change the version
// stamped.
std::string version_app() {
  static const std::string v = version_de(raiz_motor());
  return v;
}

// `rs` maps each datum to its hash, as `recetas` returns it. A datum without a recipe throws
// rather than leaving a row with an incomplete stamp.
Json fila(const Json& rs, long long bytes, const std::vector<std::string>& datos) {
  Json s = {{"motor", version_app()}, {"bytes", bytes}};
  for (const auto& d : datos) {
    if (!rs.is_object() || !rs.contains(d)) throw std::out_of_range("sellos.fila: sin receta para '" + d + "'");
    s[d] = rs[d];
  }
  return s;
}

// A transcription carrying a true "error" leaves the row as it was, earlier stamp included. An
// existing stamp keeps its "motor" and only gains or replaces this hash.
void transcripcion(Json& fila_fa, const Json& t, const std::string& receta) {
  if (t.is_object() && t.contains("error") && herramientas::verdadero(t["error"])) return;
  if (!fila_fa.contains("sello") || !fila_fa["sello"].is_object()) fila_fa["sello"] = {{"motor", version_app()}};
  fila_fa["sello"]["transcripcion"] = receta;
}

std::string texto_canonico(const Json& valor) {
  const herramientas::FormaJson forma{std::nullopt, std::make_pair(std::string(", "), std::string(": ")), true};
  return herramientas::volcar(ordenar(valor), forma);
}

// The analysis version and the base enter the hash, so changing either changes the hash even with
// equal parameters. Parameters are copied last: one named "base" would replace the computed value.
Json receta_completa(const Json& parametros) {
  if (!parametros.is_object()) throw std::invalid_argument("los parámetros de una receta no son un objeto");
  Json r = {{"analisis_v", ANALISIS_V}, {"base", base_instalada()}};
  for (const auto& [k, v] : parametros.items()) r[k] = v;
  return r;
}

std::string hash_receta(const Json& completa) { return sha1_hex(texto_canonico(completa)).substr(0, 12); }

// `cambio` runs with the lock held, and the mutex is not recursive, so it must not call
// `actualizar`. A malformed file throws before the write and stays untouched. Failures are logged
// instead of reaching the caller, except for what `relanzar_interrupcion` may throw.
void actualizar(const fs::path& carpeta, const std::function<bool(Json&)>& cambio) {
  std::lock_guard lk(cerrojo_archivo());
  try {
    const fs::path p = carpeta / ARCHIVO;
    Json s = Json::object();
    std::error_code ec;
    if (fs::exists(p, ec)) {
      s = herramientas::cargar(plataforma::leer_texto(p));
      if (!s.is_object()) throw herramientas::ErrorJson(std::string(ARCHIVO) + " no es un objeto");
      if (s.contains("recetas") && !s["recetas"].is_object())
        throw herramientas::ErrorJson(std::string(ARCHIVO) + ": recetas no es un objeto");
      if (s.contains("corridas") && !s["corridas"].is_array())
        throw herramientas::ErrorJson(std::string(ARCHIVO) + ": corridas no es una lista");
    } else if (ec) {
      // An existence check that fails is not taken as absence, since starting from an empty object
      // could then overwrite the stored records.
      throw fs::filesystem_error("exists", p, ec);
    }
    if (!cambio(s)) return;
    herramientas::escribir_json(p, s, herramientas::kFormaIndent2Utf8);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    registrar_fallo(e.what());
  }
}

// The hashes are returned even when the file could not be updated. Parameters that are not an
// object throw before the file is touched.
Json recetas(const fs::path& carpeta, const Datos& datos) {
  Json r = Json::object();
  std::vector<std::pair<std::string, Json>> explicadas;  // (hash, explanation)
  for (const auto& [dato, params] : datos) {
    const Json completa = receta_completa(params);
    const std::string h = hash_receta(completa);
    r[dato] = h;
    // The datum's name is added after hashing, so two data with equal parameters share one hash.
    Json e = {{"dato", dato}};
    for (const auto& [k, v] : completa.items()) e[k] = v;
    explicadas.emplace_back(h, std::move(e));
  }
  if (datos.empty()) return r;
  actualizar(carpeta, [&](Json& s) {
    const Json conocidas = s.contains("recetas") ? s["recetas"] : Json::object();
    Json nuevas = Json::object();
    for (const auto& [h, e] : explicadas)
      if (!conocidas.contains(h)) nuevas[h] = e;  // the later of two equal hashes wins
    // With no new hash the file is not rewritten, and a known hash keeps the explanation first
    // stored.
    if (nuevas.empty()) return false;
    if (!s.contains("recetas")) s["recetas"] = Json::object();
    for (const auto& [h, e] : nuevas.items()) s["recetas"][h] = e;
    return true;
  });
  return r;
}

void corrida(const fs::path& carpeta, const std::vector<std::string>& salteadas) {
  const Json lista(salteadas);
  actualizar(carpeta, [&](Json& s) {
    if (!s.contains("corridas")) s["corridas"] = Json::array();
    s["corridas"].push_back({{"fin", ahora_local()}, {"motor", version_app()}, {"salteadas", lista}});
    return true;
  });
}

}  // namespace sellos
