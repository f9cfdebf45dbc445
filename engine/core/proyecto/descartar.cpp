#include "proyecto/descartar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "plataforma/sistema.h"
#include "proyecto/arbol.h"
#include "proyecto/bloqueo.h"
#include "proyecto/manifiesto.h"
#include "proyecto/programa.h"
#include "proyecto/propios.h"

namespace proyecto {

namespace {

size_t profundidad(const fs::path& p) { return static_cast<size_t>(std::distance(p.begin(), p.end())); }

// Removes one top-level entry: a file or link by itself, a folder whole unless it guards a camera
// folder. A refused file removal is an error (ignored on Windows, where the next pass retries).
void borrar_entrada(const fs::path& ruta, const std::vector<fs::path>& camaras) {
  struct stat st{};
  if (::lstat(ruta.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    const int e = errno;
    throw fs::filesystem_error("no se pudo examinar", ruta, std::error_code(e, std::generic_category()));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(ruta.c_str()) == 0 || errno == ENOENT) return;
    const std::error_code e(errno, std::generic_category());
    if (plataforma::windows() && plataforma::sin_permiso(e)) return;
    throw fs::filesystem_error("no se pudo borrar", ruta, e);
  }
  if (guarda_camara(ruta, camaras)) return;
  borrar_arbol(ruta);
}

// The names still in the folder; none when the folder is gone.
std::vector<std::string> quedan_en(const fs::path& dir) {
  try {
    return nombres_en(dir);
  } catch (const fs::filesystem_error& e) {
    if (plataforma::no_existe(e.code())) return {};
    throw;
  }
}

Json o_defecto(const Json& p, const char* clave, Json defecto) {
  auto it = p.find(clave);
  return it == p.end() ? defecto : *it;
}

}  // namespace

void borrar_arbol(const fs::path& raiz) {
  auto entradas = arbol_entero(raiz);
  std::stable_sort(entradas.begin(), entradas.end(),
                   [](const EntradaArbol& a, const EntradaArbol& b) { return profundidad(a.ruta) > profundidad(b.ruta); });
  for (const auto& e : entradas) {
    if (S_ISDIR(e.st.st_mode)) ::rmdir(e.ruta.c_str());
    else ::unlink(e.ruta.c_str());
  }
  ::rmdir(raiz.c_str());
}

Json descartar(const fs::path& dir) {
  leer(dir);  // a missing or damaged project fails here, before the lock file is made
  Bloqueo bloqueo(dir);
  bloqueo.entrar();
  const Json p = leer(dir);
  const auto previo = nombres_previos(p);
  const auto camaras = carpetas_camara(p);

  const int pasadas = plataforma::windows() ? 12 : 3;
  for (int pasada = 0; pasada < pasadas; ++pasada) {
    std::vector<std::string> borrar;
    bool manifiesto = false;
    for (const auto& nombre : quedan_en(dir)) {
      if (previo.count(nombre) || !del_programa(nombre)) continue;
      if (nombre == ARCHIVO_BLOQUEO) continue;  // ours: removed when the lock is released
      if (plataforma::windows() && nombre == "medios.lock" && _tomado(dir / nombre)) continue;
      if (nombre == ARCHIVO) manifiesto = true;
      else borrar.push_back(nombre);
    }
    if (borrar.empty() && !manifiesto) break;
    if (pasada > 0) plataforma::dormir(0.3);
    for (const auto& nombre : borrar) borrar_entrada(dir / nombre, camaras);
    // The manifest goes only once the rest of the pass is done.
    if (manifiesto) borrar_entrada(dir / ARCHIVO, camaras);
  }
  bloqueo.liberar();

  const auto quedan = quedan_en(dir);
  std::error_code ec;
  if (quedan.empty() && previo.empty() && fs::exists(fs::symlink_status(dir, ec))) {
    if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) {
      const int e = errno;
      throw fs::filesystem_error("no se pudo borrar la carpeta del proyecto", dir, std::error_code(e, std::generic_category()));
    }
  }

  Json r = Json::object();
  r["nombre"] = o_defecto(p, "nombre", nullptr);
  r["camaras"] = o_defecto(p, "camaras", Json::array());
  r["idioma"] = o_defecto(p, "idioma", "es");
  r["escalar"] = o_defecto(p, "escalar", true);
  r["secuencia"] = o_defecto(p, "secuencia", "auto");
  r["transcribir"] = o_defecto(p, "transcribir", true);
  r["discursos"] = o_defecto(p, "discursos", true);
  Json quedaron = Json::array();
  for (const auto& n : quedan)
    if (!previo.count(n)) quedaron.push_back(n);
  r["quedaron"] = quedaron;
  return r;
}

}  // namespace proyecto
