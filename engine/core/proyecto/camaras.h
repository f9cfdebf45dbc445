// Camera identities: the id "cam_<slug>" of each camera folder (repeats numbered from 2), unique
// display names, display names by id with the speeches kept whole, and the user's clock file
// following the ids when the camera list changes. Ids are never stored: always recomputed.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/servicios.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// Plain id of one camera folder.
std::string slug_camara(const std::string& carpeta);
// Ids of the manifest's cameras, in order, repeats numbered.
std::vector<std::string> ids_camaras(const Json& p);
// Camera objects {nombre, carpeta} with unique names (" 2", " 3", ... appended).
Json _nombres_unicos(const std::vector<std::pair<std::string, std::string>>& camaras);

struct CamarasYEnteros {
  Json nombres = Json::object();  // camera id -> nombre, in manifest order
  std::set<std::string> enteros;  // video files whose speech goes whole
};
// `archivos_a_mano`: the video files of the hand-marked speeches, also whole (empty: none). The
// speech answers are read as respuestas_de_discurso reads them: unreadable ones are none.
CamarasYEnteros camaras_y_enteros(const fs::path& dir, const ArchivosAMano& archivos_a_mano);

// Rewrites relojes_usuario.json so its entries follow the ids from `antes` to `despues`.
void _seguir_relojes(const fs::path& dir, const Json& antes, const Json& despues);

}  // namespace proyecto
