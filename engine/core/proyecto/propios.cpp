/*
 * Picks out the top-level entries of a project folder that count as the project's own, and adds up
 * their size. An entry qualifies by its name, in the program's or the user's set, unless the
 * manifest lists it as there before or it is a real folder that `guarda_camara` ties to a camera.
 */
#include "proyecto/propios.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "proyecto/arbol.h"
#include "proyecto/comun.h"
#include "proyecto/programa.h"
#include "proyecto/solo.h"

namespace proyecto {

std::set<std::string> nombres_previos(const Json& p) {
  std::set<std::string> r;
  auto it = p.find("contenido_previo");
  if (it == p.end() || it->is_null()) return r;
  for (const auto& n : *it) r.insert(n.get<std::string>());
  return r;
}

std::vector<fs::path> carpetas_camara(const Json& p) {
  std::vector<fs::path> r;
  auto it = p.find("camaras");
  if (it == p.end() || it->is_null()) return r;
  for (const auto& c : *it) r.push_back(solo::resolver(c.at("carpeta").get<std::string>()));
  return r;
}

bool guarda_camara(const fs::path& ruta, const std::vector<fs::path>& camaras) {
  // Without cameras there is nothing to compare, so the path is not resolved. A path that cannot
  // be resolved answers false.
  if (camaras.empty()) return false;
  std::error_code ec;
  const fs::path real = fs::canonical(ruta, ec);
  if (ec) return false;
  return std::any_of(camaras.begin(), camaras.end(), [&](const fs::path& c) { return igual_o_debajo(c, real); });
}

std::vector<std::string> nombres_en(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    const int error = errno;
    throw fs::filesystem_error("no se pudo listar", dir, std::error_code(error, std::generic_category()));
  }
  std::vector<std::string> r;
  // `readdir` returns null both at the end and on failure, and errno alone tells them apart, so it
  // is cleared first and saved before `closedir` can change it.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    r.emplace_back(e->d_name);
  }
  const int error = errno;
  ::closedir(d);
  if (error) throw fs::filesystem_error("no se pudo listar", dir, std::error_code(error, std::generic_category()));
  std::sort(r.begin(), r.end());
  return r;
}

// "._mesa.json" is judged as "mesa.json", so a companion file follows the name it accompanies.
std::string sin_compania(const std::string& nombre) {
  return nombre.rfind("._", 0) == 0 ? nombre.substr(2) : nombre;
}

std::vector<fs::path> _propios(const fs::path& dir, const Json& p) {
  const auto previo = nombres_previos(p);
  const auto camaras = carpetas_camara(p);
  std::vector<fs::path> r;
  for (const auto& nombre : nombres_en(dir)) {
    // Earlier content is matched by its full name, before the "._" is cut.
    if (previo.count(nombre)) continue;
    const std::string base = sin_compania(nombre);
    if (!del_programa(base) && !DEL_USUARIO().count(base)) continue;
    const fs::path ruta = dir / nombre;
    struct stat st{};
    // `lstat` does not follow links: a link to a folder skips the camera check and is listed as
    // the link itself.
    const bool carpeta_real = ::lstat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (carpeta_real && guarda_camara(ruta, camaras)) continue;
    r.push_back(ruta);
  }
  return r;
}

// A folder that cannot be listed throws from `nombres_en` rather than measuring 0.
std::int64_t medir_propios(const fs::path& dir, const Json& p) {
  std::int64_t total = 0;
  for (const auto& e : _propios(dir, p)) total += _medir(e);
  return total;
}

}  // namespace proyecto
