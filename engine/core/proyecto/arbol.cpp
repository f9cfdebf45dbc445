/*
 * Walks a folder tree with an explicit stack instead of recursion, and sums disk use over that
 * walk. siguiente hands out the current folder's names and stacks the subfolders it meets; when
 * the names run out, listar_siguiente pops a folder and refills them.
 */
#include "proyecto/arbol.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plataforma/sistema.h"

namespace proyecto {

std::int64_t _ocupa(const struct stat& st) {
  if (plataforma::windows()) return static_cast<std::int64_t>(st.st_size);
  // A sparse 1 MiB file with 8 blocks allocated counts as 4096 bytes.
  return static_cast<std::int64_t>(st.st_blocks) * 512;
}

std::optional<struct stat> estado_propio(const fs::path& ruta) {
  struct stat st{};
  if (::lstat(ruta.c_str(), &st) != 0) return std::nullopt;
  return st;
}

_arbol::_arbol(const fs::path& raiz) { pila_.push_back(raiz); }

bool _arbol::listar_siguiente() {
  while (!pila_.empty()) {
    carpeta_ = std::move(pila_.back());
    pila_.pop_back();
    nombres_.clear();
    pos_ = 0;
    DIR* d = ::opendir(carpeta_.c_str());
    if (!d) continue;
    // readdir returns null both at the end and on error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    bool fallo = false;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      nombres_.emplace_back(e->d_name);
    }
    if (errno != 0) fallo = true;
    ::closedir(d);
    if (fallo) {
      nombres_.clear();
      continue;
    }
    return true;
  }
  return false;
}

std::optional<EntradaArbol> _arbol::siguiente() {
  for (;;) {
    while (pos_ < nombres_.size()) {
      EntradaArbol e;
      e.ruta = carpeta_ / nombres_[pos_++];
      if (::lstat(e.ruta.c_str(), &e.st) != 0) continue;
      // If the caller deletes this folder before its turn, opendir fails and the walk moves on.
      if (S_ISDIR(e.st.st_mode)) pila_.push_back(e.ruta);
      return e;
    }
    if (!listar_siguiente()) return std::nullopt;
  }
}

std::vector<EntradaArbol> arbol_entero(const fs::path& raiz) {
  std::vector<EntradaArbol> r;
  _arbol a(raiz);
  while (auto e = a.siguiente()) r.push_back(std::move(*e));
  return r;
}

std::int64_t _medir(const fs::path& raiz) {
  auto st = estado_propio(raiz);
  if (!st) return 0;
  std::int64_t total = _ocupa(*st);
  // A link to a folder must stop here, because opendir would follow it.
  if (!S_ISDIR(st->st_mode)) return total;
  _arbol a(raiz);
  while (auto e = a.siguiente()) total += _ocupa(e->st);
  return total;
}

}  // namespace proyecto
