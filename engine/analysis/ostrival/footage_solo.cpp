/*
 * Keeps which files each loose-file camera may list and filters folder listings by it. Both
 * registered and queried paths go through the same resolution, so different spellings of a path
 * match. The registry is an immutable snapshot behind a shared pointer: writers replace it whole
 * under the mutex, and readers copy the pointer and then work without the lock.
 */
#include "ostrival/footage_solo.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace ostrival {

namespace fs = std::filesystem;

namespace {

using Registro = std::map<fs::path, std::set<fs::path>>;

std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const Registro>& registro() {
  static std::shared_ptr<const Registro> r = std::make_shared<Registro>();
  return r;
}

fs::path resuelta(const fs::path& p) {
  std::error_code ec;
  // Uses the error-code overloads, so a path that cannot be resolved falls back to its textual
  // normal form.
  fs::path a = fs::absolute(p, ec);
  if (ec) return p.lexically_normal();
  fs::path r = fs::weakly_canonical(a, ec);
  if (ec) return a.lexically_normal();
  return r;
}

// Whether `p` is `carpeta` or lies below it (both resolved).
bool igual_o_dentro(const fs::path& p, const fs::path& carpeta) {
  // Compares whole components, so /a/bc is not taken as lying inside /a/b.
  auto ip = p.begin();
  for (auto ic = carpeta.begin(); ic != carpeta.end(); ++ic, ++ip) {
    if (ic->empty()) continue;  // trailing separator
    if (ip == p.end() || *ip != *ic) return false;
  }
  return true;
}

}  // namespace

void registrar_solo(const herramientas::Json& lista) {
  // Built completely before the lock is taken, because resolving paths touches the disk.
  auto nuevo = std::make_shared<Registro>();
  if (lista.is_array()) {
    for (const auto& c : lista) {
      if (!c.is_object()) continue;
      auto carpeta = c.find("carpeta");
      auto archivos = c.find("archivos");
      if (carpeta == c.end() || !carpeta->is_string() || archivos == c.end() || !archivos->is_array()) continue;
      std::set<fs::path> archivos_resueltos;
      for (const auto& a : *archivos)
        if (a.is_string()) archivos_resueltos.insert(resuelta(a.get<std::string>()));
      if (archivos_resueltos.empty()) continue;
      // Two entries for the same resolved folder merge their files.
      auto& destino = (*nuevo)[resuelta(carpeta->get<std::string>())];
      destino.insert(archivos_resueltos.begin(), archivos_resueltos.end());
    }
  }
  std::lock_guard<std::mutex> g(cerrojo());
  registro() = std::move(nuevo);
}

void olvidar_solo() {
  std::lock_guard<std::mutex> g(cerrojo());
  registro() = std::make_shared<Registro>();
}

std::vector<fs::path> filtrar_solo(const fs::path& carpeta, const std::vector<fs::path>& archivos) {
  std::shared_ptr<const Registro> r;
  {
    std::lock_guard<std::mutex> g(cerrojo());
    r = registro();
  }
  if (r->empty()) return archivos;
  const fs::path c = resuelta(carpeta);
  std::set<fs::path> permitidos;
  bool alguno = false;
  for (const auto& [registrada, lista] : *r) {
    if (!igual_o_dentro(c, registrada)) continue;
    alguno = true;
    // Nested registered folders add up: a query below both accepts the files of either.
    permitidos.insert(lista.begin(), lista.end());
  }
  // Distinguishes a folder with no camera, listed in full, from a registered one where nothing
  // matches, which gives an empty list.
  if (!alguno) return archivos;
  std::vector<fs::path> out;
  for (const auto& a : archivos)
    if (permitidos.count(resuelta(a))) out.push_back(a);
  return out;
}

}  // namespace ostrival
