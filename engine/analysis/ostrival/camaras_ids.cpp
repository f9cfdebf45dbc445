/*
 * Gives each listed video the id of its camera. assign_camera_ids first loads the project's camera
 * folders with their ids, then matches each input folder against them by resolved path components,
 * and falls back to the slug of the folder's name when none contains it. A manifest that is
 * missing or unusable leaves the camera list empty, so the call goes on with slugs instead of
 * failing.
 */
#include "ostrival/camaras_ids.h"

#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "ostrival/camaras_salida.h"
#include "ostrival/footage_files.h"
#include "plataforma/archivos.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Makes two spellings of one folder comparable: relative paths, dot-dot parts and symbolic links
// are resolved, even when the tail of the path does not exist. On a file system error it falls
// back to a purely textual clean-up.
fs::path resuelta(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) return p.lexically_normal();
  fs::path r = fs::weakly_canonical(a, ec);
  if (ec) return a.lexically_normal();
  return r;
}

std::vector<std::string> partes(const fs::path& p) {
  std::vector<std::string> r;
  for (const auto& c : p) {
    const std::string s = c.string();
    // A trailing slash gives an empty last component; kept, it would stop "/v/a/" from containing
    // "/v/a/b".
    if (!s.empty()) r.push_back(s);
  }
  return r;
}

// Whole components are compared, not text, so "/v/cam10" is not inside "/v/cam1", while
// "/v/cam1/dia" is.
bool igual_o_dentro(const std::vector<std::string>& hijo, const std::vector<std::string>& padre) {
  if (padre.size() > hijo.size()) return false;
  for (size_t i = 0; i < padre.size(); ++i)
    if (hijo[i] != padre[i]) return false;
  return true;
}

struct CamaraProyecto {
  std::vector<std::string> carpeta;  // resolved, by components
  std::string id;
};

std::vector<CamaraProyecto> camaras_del_proyecto(const fs::path& dir) {
  std::vector<CamaraProyecto> r;
  std::error_code ec;
  const fs::path archivo = dir / proyecto::ARCHIVO;
  if (!fs::exists(archivo, ec)) return r;
  try {
    Json p = herramientas::leer_json(archivo, plataforma::kTopeManifiesto);
    if (!p.is_object()) throw std::runtime_error("el manifiesto no es un objeto");
    auto camaras = p.find("camaras");
    if (camaras == p.end()) throw std::runtime_error("falta 'camaras'");
    if (!camaras->is_array()) throw std::runtime_error("'camaras' no es una lista");
    for (const auto& c : *camaras) {
      if (!c.is_object() || !c.contains("carpeta")) throw std::runtime_error("una cámara sin 'carpeta'");
      if (!c["carpeta"].is_string()) throw std::runtime_error("'carpeta' no es un texto");
    }
    const auto ids = proyecto::ids_camaras(p);
    size_t i = 0;
    for (const auto& c : *camaras) {
      if (i >= ids.size()) break;
      r.push_back({partes(resuelta(c["carpeta"].get<std::string>())), ids[i++]});
    }
  } catch (const std::exception& e) {
    depurar_camaras(std::string("  [Cámaras] sin los ids del proyecto (") + e.what() +
                    "): salen del nombre de la carpeta");
    // Drops the cameras gathered before the failure, so an error halfway does not leave some
    // folders with project ids and others with slugs.
    r.clear();
  }
  return r;
}

}  // namespace

std::string _slug_camara(const fs::path& folder) {
  return proyecto::slug_camara(folder.string());
}

Json assign_camera_ids(const std::vector<fs::path>& folders, const std::optional<fs::path>& proyecto_dir,
                       const solo::CamarasSueltas& sueltas) {
  std::vector<CamaraProyecto> camaras;
  if (proyecto_dir && !proyecto_dir->empty()) camaras = camaras_del_proyecto(*proyecto_dir);

  auto id_de = [&camaras](const fs::path& folder) {
    const auto f = partes(resuelta(folder));
    const CamaraProyecto* mejor = nullptr;
    // A later camera naming the same folder replaces the earlier one's id.
    for (const auto& c : camaras) {
      if (!igual_o_dentro(f, c.carpeta)) continue;
      if (!mejor || c.carpeta.size() >= mejor->carpeta.size()) mejor = &c;
    }
    return mejor ? mejor->id : _slug_camara(folder);
  };

  Json mapa = Json::object();
  auto& filas = mapa.get_ref<Json::object_t&>();
  std::unordered_map<std::string, size_t> posicion;
  for (const auto& folder : folders) {
    const std::string id = id_de(folder);
    for (const auto& v : get_video_files(folder, sueltas)) {
      // For a path already listed, emplace keeps the old index, which leads to the row to
      // overwrite; the index is needed because the append below looks for no duplicate key.
      auto [it, nuevo] = posicion.emplace(v.string(), filas.size());
      if (nuevo) filas.emplace_back(v.string(), id);
      else (filas.begin() + static_cast<std::ptrdiff_t>(it->second))->second = id;  // a later folder wins, in place
    }
  }
  return mapa;
}

}  // namespace ostrival
