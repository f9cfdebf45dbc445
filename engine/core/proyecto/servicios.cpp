#include "proyecto/servicios.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <utility>

#include "proyecto/programa.h"

namespace proyecto {

namespace {

std::string minusculas(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Files under `carpeta` (subfolders included) whose extension is in `ext`, sorted by path
// components; "._" companions and hidden files left out, and, with `sin_programa`, the
// program's own folders too. A folder that does not exist has no files; a listing that is
// refused throws std::filesystem::filesystem_error.
std::vector<fs::path> buscar(const fs::path& carpeta, const std::set<std::string>& ext, bool sin_programa) {
  std::vector<fs::path> r;
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      throw fs::filesystem_error("no se pudo examinar", carpeta, ec);
    return r;
  }
  fs::recursive_directory_iterator it(carpeta), fin;
  for (; it != fin; ++it) {
    const std::string nombre = it->path().filename().string();
    std::error_code e2;
    if (it->is_directory(e2)) {
      if (!nombre.empty() && (nombre[0] == '.' || (sin_programa && del_programa(nombre)))) it.disable_recursion_pending();
      continue;
    }
    if (nombre.empty() || nombre[0] == '.') continue;
    // A FIFO, a device or a socket is no footage (a reader would wait for ever); a broken link stays.
    if (it->exists(e2) && !it->is_regular_file(e2)) continue;
    if (ext.count(minusculas(it->path().extension().string()))) r.push_back(it->path());
  }
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

std::vector<fs::path> buscar_audios(const fs::path& carpeta) {
  static const std::set<std::string> ext{".wav", ".bwf", ".aif", ".aiff", ".mp3",
                                         ".m4a", ".aac", ".caf", ".flac", ".ogg"};
  return buscar(carpeta, ext, true);
}

std::string modelo_basico(const Json& tags) {
  if (!tags.is_object()) return "";
  for (const char* clave : {"com.apple.quicktime.model", "model"}) {
    for (const auto& [k, v] : tags.items())
      if (minusculas(k) == clave && v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
  }
  return "";
}

}  // namespace proyecto
