/*
 * Narrows folder listings to hand-picked files. camaras_sueltas() and audio_elegido() turn JSON
 * into sets of resolved path texts, and the two filtrar() overloads test a listing against them.
 * Folders and files on both sides go through resolver(), so one file reached by different
 * spellings still compares equal as text. A folder that no selection covers passes through
 * untouched, and the selections live entirely in the values returned.
 */
#include "proyecto/solo.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "filas/manifiesto.h"
#include "proyecto/comun.h"

namespace solo {

namespace {

// Whether `carpeta` is `camara` or lies below it, by whole components.
bool cubre(const fs::path& camara, const fs::path& carpeta) {
  // Compares components rather than characters: "/a/cam1" covers "/a/cam1/sub" but not "/a/cam10",
  // whose last component differs.
  auto c = carpeta.begin();
  for (auto r = camara.begin(); r != camara.end(); ++r, ++c) {
    if (r->empty()) continue;  // trailing separator
    if (c == carpeta.end() || *c != *r) return false;
  }
  return true;
}

// The set of resolved path texts of a file list (a JSON list of texts). Throws
// std::invalid_argument for an entry that is not a text.
std::unordered_set<std::string> _lista(const Json& archivos) {
  std::unordered_set<std::string> r;
  if (archivos.is_null()) return r;
  if (!archivos.is_array()) throw std::invalid_argument("archivos sueltos: se esperaba una lista de rutas");
  for (const auto& a : archivos) {
    if (!a.is_string()) throw std::invalid_argument("archivos sueltos: ruta que no es texto");
    r.insert(resolver(a.get<std::string>()).string());
  }
  return r;
}

}  // namespace

fs::path resolver(const fs::path& ruta) {
  std::error_code ec;
  fs::path a = fs::absolute(ruta, ec);
  if (ec) return ruta.lexically_normal();
  fs::path r = fs::weakly_canonical(a, ec);
  if (ec) r = a.lexically_normal();
  // No trailing separator: "/a/cam1/" and "/a/cam1" are one folder.
  std::string t = r.string();
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

CamarasSueltas camaras_sueltas(const Json& lista) {
  if (!lista.is_array()) throw std::invalid_argument("cámaras de archivos sueltos: se esperaba una lista");
  CamarasSueltas r;
  for (const auto& c : lista) {
    if (!c.is_object()) throw std::invalid_argument("cámaras de archivos sueltos: entrada que no es un objeto");
    const Json& sueltos = filas::manifiesto::archivos(c);
    // A camera without chosen files is skipped before its folder is checked, so an ordinary one
    // may lack `carpeta`.
    if (!proyecto::verdad(sueltos)) continue;
    auto carpeta = c.find("carpeta");
    if (carpeta == c.end() || !carpeta->is_string() || carpeta->get_ref<const std::string&>().empty())
      throw std::invalid_argument("cámara de archivos sueltos sin carpeta");
    auto archivos = _lista(sueltos);
    // merge() moves the entries in; a file already listed by an earlier camera of the same folder
    // is left behind in `archivos`.
    r.carpetas[resolver(carpeta->get<std::string>())].merge(archivos);
  }
  return r;
}

std::vector<fs::path> filtrar(const CamarasSueltas& camaras, const fs::path& carpeta, const std::vector<fs::path>& archivos) {
  if (camaras.empty()) return archivos;
  const fs::path resuelta = resolver(carpeta);
  std::vector<const std::unordered_set<std::string>*> sets;
  for (const auto& [camara, elegidos] : camaras.carpetas)
    if (cubre(camara, resuelta)) sets.push_back(&elegidos);
  // Needed because any_of over no sets is false, which would drop every file of an ordinary
  // folder.
  if (sets.empty()) return archivos;
  std::vector<fs::path> r;
  for (const auto& a : archivos) {
    const std::string texto = resolver(a).string();
    // One covering set is enough, so nested camera folders add up. The entry goes out in the
    // caller's spelling, not the resolved one.
    if (std::any_of(sets.begin(), sets.end(), [&](const auto* s) { return s->count(texto) > 0; })) r.push_back(a);
  }
  return r;
}

Elegidos audio_elegido(const Json& p) {
  Elegidos e;
  // contains() goes first because [] on a const object requires the key to exist.
  if (!p.is_object() || !p.contains("audio") || !p.contains("audio_archivos") || !proyecto::verdad(p["audio"]) ||
      !proyecto::verdad(p["audio_archivos"]))
    return e;
  const Json& audio = p["audio"];
  e.archivos = _lista(p["audio_archivos"]);
  e.carpeta = resolver(audio.is_string() ? audio.get<std::string>() : herramientas::volcar(audio));
  return e;
}

std::vector<fs::path> filtrar(const Elegidos& elegidos, const fs::path& carpeta, const std::vector<fs::path>& archivos) {
  // An empty folder has no components, so cubre() would accept it for any listing and the empty
  // set would then drop all files; hence the separate test before it.
  if (elegidos.carpeta.empty() || !cubre(elegidos.carpeta, resolver(carpeta))) return archivos;
  std::vector<fs::path> r;
  for (const auto& a : archivos)
    if (elegidos.archivos.count(resolver(a).string())) r.push_back(a);
  return r;
}

}  // namespace solo
