/*
 * Finds the footage under a folder: walks it, keeps the files with a wanted extension, drops those
 * the path tests rule out, sorts the rest and hands them to `solo::filtrar` for the loose-file
 * cameras. `_archivos` does the walk for videos and photos alike; the two getters differ in the
 * extension set they pass. The tests for hidden files, output and proxies read the path text
 * alone, while the one built by `_de_un_proyecto` also looks for manifests on disk. Paths are put
 * in plain form before the walk, so the same folder written in two ways gives the same keys.
 */
#include "proyecto/metraje.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <system_error>

#include "proyecto/manifiesto.h"
#include "proyecto/programa.h"

namespace proyecto {

namespace {

std::string minusculas_ascii(std::string s) {
  // The cast matters: bytes above 127, as in accented UTF-8 names, may be negative as `char`, and
  // `std::tolower` is undefined for those.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using plataforma::componentes_ruta;
const auto& componentes = componentes_ruta;

// The entry's own name and every component of the path (empty parts dropped).
std::vector<std::string> partes(const fs::path& f) {
  std::vector<std::string> r;
  for (auto& c : componentes(f.string()))
    if (!c.empty()) r.push_back(std::move(c));
  return r;
}

std::string nombre_de(const fs::path& f) {
  auto p = partes(f);
  return p.empty() ? std::string() : p.back();
}

// "a.b.mp4" gives "a.b"; a name without an extension, ".mp4" included, comes back whole.
std::string tallo_de(const std::string& nombre) {
  std::string ext = extension_de(nombre);
  return nombre.substr(0, nombre.size() - ext.size());
}

}  // namespace

const std::set<std::string>& VIDEO_EXTENSIONS() {
  static const std::set<std::string> s{".mp4", ".mov", ".m4v", ".mp4v", ".mts", ".m2ts",
                                       ".avi", ".mkv", ".flv", ".wmv", ".mxf"};
  return s;
}

const std::set<std::string>& IMAGE_EXTENSIONS() {
  static const std::set<std::string> s{".jpg", ".jpeg", ".png", ".gif", ".tif", ".tiff", ".heic",
                                       ".heif", ".dng", ".raw", ".cr2", ".cr3", ".arw", ".nef"};
  return s;
}

const std::vector<std::string>& CARPETAS_AJENAS() {
  static const std::vector<std::string> v{"Proxies"};
  return v;
}

// The dot and the case are kept: "IMG.MOV" gives ".MOV", so a caller must lower it before looking
// it up in the extension sets. "clip." and ".mp4" give "".
std::string extension_de(const std::string& nombre) {
  size_t i = nombre.rfind('.');
  if (i == std::string::npos || i == 0 || i + 1 == nombre.size()) return "";
  return nombre.substr(i);
}

// Works on the text alone: "./a//b/" becomes "a/b", ".." stays as it is and links are not
// followed. An empty path, or one made of "." parts, becomes ".", so the result is never empty.
fs::path normalizar_ruta(const fs::path& p) {
  const std::string s = p.string();
  if (s.empty()) return fs::path(".");
  const bool absoluta = s[0] == '/';
  std::string out = absoluta ? "/" : "";
  bool primero = true;
  for (const auto& c : componentes(s)) {
    if (c.empty() || c == ".") continue;
    if (!primero) out += "/";
    out += c;
    primero = false;
  }
  if (out.empty()) return fs::path(".");
  return fs::path(out);
}

// Judges the entry's own name, not its folders: a clip with a plain name inside a hidden folder
// passes this test.
bool _es_fantasma(const fs::path& f) {
  const std::string n = nombre_de(f);
  return !n.empty() && n[0] == '.';
}

// Compares whole components with exact case, and the path includes the root's own components, so a
// root at or below a folder of that name lists nothing.
bool _es_salida(const fs::path& f) {
  for (const auto& c : partes(f))
    if (c == CARPETA_SALIDA) return true;
  return false;
}

bool _es_proxy_ajeno(const fs::path& f) {
  const auto p = partes(f);
  if (p.empty()) return false;
  // The loop stops before the last component: folders are matched by their whole name, the file by
  // the end of its stem, both ignoring case. "C0001_Proxy.MP4" is left out through its stem
  // "c0001_proxy"; "proxy.mp4" stays, having no underscore.
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const std::string c = minusculas_ascii(p[i]);
    for (const auto& ajena : CARPETAS_AJENAS())
      if (c == minusculas_ascii(ajena)) return true;
  }
  const std::string tallo = minusculas_ascii(tallo_de(p.back()));
  const std::string fin = "_proxy";
  return tallo.size() >= fin.size() && tallo.compare(tallo.size() - fin.size(), fin.size(), fin) == 0;
}

std::function<bool(const fs::path&)> _de_un_proyecto(const fs::path& folder) {
  // The map is shared by pointer because the returned test outlives this call, and copies of a
  // `std::function` must go on using the same answers. Nothing locks it, so one test must not be
  // run from several threads at once.
  auto memo = std::make_shared<std::map<std::string, bool>>();
  const fs::path raiz = normalizar_ruta(folder);
  auto es_proyecto = [memo](const fs::path& carpeta) {
    const std::string k = carpeta.string();
    auto it = memo->find(k);
    if (it != memo->end()) return it->second;
    std::error_code ec;
    // A folder that cannot be looked at is remembered as no project, and a manifest written after
    // the first look is not noticed by this test.
    bool si = fs::is_regular_file(carpeta / ARCHIVO, ec);
    (*memo)[k] = si;
    return si;
  };
  return [raiz, es_proyecto](const fs::path& f) {
    // Components of f below the root.
    const auto todas = partes(normalizar_ruta(f));
    // Entries under "." are listed as bare names, so that root adds no components to skip.
    const auto de_raiz = raiz.string() == "." ? std::vector<std::string>{} : partes(raiz);
    if (todas.size() < de_raiz.size() || !std::equal(de_raiz.begin(), de_raiz.end(), todas.begin())) return false;
    fs::path carpeta = raiz;
    for (size_t i = de_raiz.size(); i < todas.size(); ++i) {
      // For root "/f" and entry "/f/boda/proxies/a.mp4", "boda" is no program name and the walk
      // goes down; "proxies" is one, and the entry is left out if "/f/boda" holds a manifest.
      // Asking for the name first spares a disk look for ordinary folders.
      if (del_programa(todas[i]) && es_proyecto(carpeta)) return true;
      carpeta /= todas[i];
    }
    return false;
  };
}

std::vector<fs::path> _archivos(const fs::path& folder_path, const std::set<std::string>& extensiones) {
  const fs::path folder = normalizar_ruta(folder_path);
  auto propio = _de_un_proyecto(folder);
  std::vector<fs::path> kept;

  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  // Folders wait in an explicit stack, so depth costs no call stack. The order in which they are
  // visited does not matter, since the result is sorted at the end.
  std::vector<fs::path> pendientes{folder};
  while (!pendientes.empty()) {
    fs::path dir = std::move(pendientes.back());
    pendientes.pop_back();
    std::error_code e;
    fs::directory_iterator it(dir, e), fin;
    if (e) continue;  // unreadable folder: skipped
    std::vector<fs::path> sub;
    for (; it != fin; it.increment(e)) {
      if (e) break;
      const std::string nombre = it->path().filename().string();
      // Under the root "." the key is "a.mp4", not "./a.mp4", to agree with the plain form of
      // `normalizar_ruta`.
      const fs::path entrada = folder.string() == "." && dir == folder ? fs::path(nombre) : dir / nombre;
      std::error_code e2;
      const bool carpeta = it->is_directory(e2);  // links followed
      // Linked folders are not entered, which keeps a link to a parent from looping for ever.
      // Queuing comes before the extension test, so the clips inside a folder named Boda.mov are
      // still found.
      if (carpeta && !it->is_symlink(e2)) sub.push_back(entrada);
      const std::string ext = minusculas_ascii(extension_de(nombre));
      if (ext.empty() || !extensiones.count(ext)) continue;
      if (carpeta) continue;  // a folder named like a clip is not footage
      // Nor a FIFO, a device or a socket (a reader would wait for ever); a broken link stays listed.
      if (it->exists(e2) && !it->is_regular_file(e2)) continue;
      // The project test goes last because it is the one of the four that may read the disk.
      if (_es_fantasma(entrada) || _es_salida(entrada) || _es_proxy_ajeno(entrada) || propio(entrada)) continue;
      kept.push_back(entrada);
    }
    pendientes.insert(pendientes.end(), sub.begin(), sub.end());
  }
  // Sorting by components differs from sorting the text: "a-b/x" comes before "a/x" as text,
  // because "-" is below "/", but "a" comes before "a-b" as a component. The index leads back to
  // the path once the keys are sorted.
  std::vector<std::pair<std::vector<std::string>, size_t>> claves;
  claves.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) claves.emplace_back(componentes(kept[i].string()), i);
  std::sort(claves.begin(), claves.end());
  std::vector<fs::path> ordenados;
  ordenados.reserve(kept.size());
  for (const auto& [c, i] : claves) ordenados.push_back(std::move(kept[i]));
  return ordenados;
}

std::vector<fs::path> get_video_files(const fs::path& folder_path, const solo::CamarasSueltas& sueltas) {
  return solo::filtrar(sueltas, normalizar_ruta(folder_path), _archivos(folder_path, VIDEO_EXTENSIONS()));
}

std::vector<fs::path> get_image_files(const fs::path& folder_path, const solo::CamarasSueltas& sueltas) {
  return solo::filtrar(sueltas, normalizar_ruta(folder_path), _archivos(folder_path, IMAGE_EXTENSIONS()));
}

std::vector<fs::path> videos_de_carpeta(const fs::path& folder_path) {
  // The finder passes over folders it cannot read; a root that cannot be listed is reported.
  std::error_code ec;
  if (fs::is_directory(folder_path, ec)) {
    // Opened just to learn the error. Other failures fall through to the listing, which passes
    // over what it cannot open; a missing folder skips this probe and gives an empty list.
    fs::directory_iterator it(folder_path, ec);
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
      throw fs::filesystem_error("no se pudo listar la carpeta", folder_path, ec);
  }
  return get_video_files(folder_path, {});
}

}  // namespace proyecto
