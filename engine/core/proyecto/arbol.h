// Walking a project tree and measuring what it really occupies on disk: allocated 512-byte
// blocks of each entry's own status (links never followed), not the sum of file lengths. Only
// reads; nothing is locked or opened for writing.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace proyecto {

namespace fs = std::filesystem;

// Bytes one entry occupies: blocks x 512 (the logical size on Windows).
std::int64_t _ocupa(const struct stat& st);

// One entry below the root: its path (the root's path joined with names) and its own status.
struct EntradaArbol {
  fs::path ruta;
  struct stat st;
};

// Lazy walk of everything below `raiz` (the root itself not included): each folder is listed
// whole and closed before its entries come out, in the order the system lists them; folders are
// entered last-found first; links are handed out with their own status and never entered. A
// folder that cannot be listed and an entry whose status cannot be read are skipped. The
// consumer may delete what it receives.
class _arbol {
 public:
  explicit _arbol(const fs::path& raiz);
  // The next entry, or nullopt at the end.
  std::optional<EntradaArbol> siguiente();

 private:
  bool listar_siguiente();

  std::vector<fs::path> pila_;
  fs::path carpeta_;
  std::vector<std::string> nombres_;
  size_t pos_ = 0;
};

// Every entry of the walk, in walk order.
std::vector<EntradaArbol> arbol_entero(const fs::path& raiz);

// Bytes `raiz` occupies: its own entry, plus everything below when it is a real folder; 0 when
// it cannot be examined.
std::int64_t _medir(const fs::path& raiz);

// The entry's own status (lstat), nullopt when it cannot be read.
std::optional<struct stat> estado_propio(const fs::path& ruta);

}  // namespace proyecto
