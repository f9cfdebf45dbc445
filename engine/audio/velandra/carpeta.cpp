/*
 * Walks a recorder folder and keeps the files that look like the user's audio, judged by suffix,
 * hidden name and the folders above them. Program folders are pruned during the walk, and the path
 * of each remaining file is checked again before it is accepted. The sorted list then goes through
 * the user's selection.
 */
#include "velandra/carpeta.h"

#include <algorithm>
#include <system_error>

#include "plataforma/archivos.h"

namespace velandra {

namespace fs = std::filesystem;

const std::vector<std::string>& EXTENSIONES() {
  // Allocated once and never freed, so the reference stays valid even while other statics are
  // destroyed at exit.
  static const auto* l =
      new std::vector<std::string>{".wav", ".bwf", ".aif", ".aiff", ".mp3", ".m4a", ".aac", ".caf", ".flac", ".ogg"};
  return *l;
}

const std::set<std::string>& CARPETAS_DEL_PROGRAMA() {
  static const auto* c = new std::set<std::string>{"music_candidates", "speech_thumbs", "Caldovia", "lupreno",
                                                  "speech_audio",     "velandra",      "reacciones_audio", "respaldo"};
  return *c;
}

bool extension_de_audio(const std::string& nombre) {
  const size_t punto = nombre.rfind('.');
  if (punto == std::string::npos || punto == 0 || punto + 1 == nombre.size()) return false;
  std::string ext = nombre.substr(punto);
  for (auto& c : ext) {
    // Only ASCII letters are folded, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto& l = EXTENSIONES();
  return std::find(l.begin(), l.end(), ext) != l.end();
}

std::vector<fs::path> archivos_de_audio(const fs::path& carpeta, const solo::Elegidos& elegidos) {
  std::vector<fs::path> r;
  std::error_code ec;
  fs::recursive_directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2) && !it->is_symlink(e2) && CARPETAS_DEL_PROGRAMA().count(it->path().filename().string())) {
      it.disable_recursion_pending();  // nothing below it is listed
      continue;
    }
    if (!it->is_regular_file(e2)) continue;
    const fs::path& p = it->path();
    const std::string nombre = p.filename().string();
    if (!extension_de_audio(nombre) || nombre.front() == '.') continue;
    // Only the part below carpeta is tested, so a root that itself bears a program folder's name
    // is still listed. The loop leaves out the last component, the file name.
    const fs::path rel = p.lexically_relative(carpeta);
    bool del_programa = false;
    for (auto c = rel.begin(); c != rel.end() && std::next(c) != rel.end(); ++c) {
      if (CARPETAS_DEL_PROGRAMA().count(c->string())) {
        del_programa = true;
        break;
      }
    }
    if (!del_programa) r.push_back(p);
  }
  // Directory iteration has no guaranteed order; sorting makes the result repeatable.
  std::sort(r.begin(), r.end(), plataforma::antes_por_componentes);
  return solo::filtrar(elegidos, carpeta, r);
}

}  // namespace velandra
