// Footage discovery: which entries under a camera or day folder are event footage (videos or
// still photos), in a stable order. Leaves out hidden files and the "._" twins of exFAT/NTFS disks,
// the analysis output folder, other programs' proxy copies and what the engine wrote into a project
// saved inside the footage folder; narrows loose-file cameras to their chosen files.
// Reads folders only; writes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "plataforma/archivos.h"
#include "proyecto/solo.h"

namespace proyecto {

namespace fs = std::filesystem;

const std::set<std::string>& VIDEO_EXTENSIONS();
const std::set<std::string>& IMAGE_EXTENSIONS();
inline constexpr const char* CARPETA_SALIDA = "Caldovia";
const std::vector<std::string>& CARPETAS_AJENAS();

// The listing of videos / photos under `folder_path` (any depth), sorted by path components.
// Paths are the folder as given (normalised like a plain path: no "." parts, no doubled or trailing
// "/") joined with the components below it; never resolved. A missing root gives an empty list;
// a folder named like a clip (Boda.mov) is not listed. A folder of `sueltas` (or below one) lists
// only its chosen files.
std::vector<fs::path> get_video_files(const fs::path& folder_path, const solo::CamarasSueltas& sueltas);
std::vector<fs::path> get_image_files(const fs::path& folder_path, const solo::CamarasSueltas& sueltas);
std::vector<fs::path> _archivos(const fs::path& folder_path, const std::set<std::string>& extensiones);

// The listing of the manifest and the inspection: a camera folder that exists but cannot be
// listed at all throws std::filesystem::filesystem_error (permission); otherwise
// get_video_files(folder, {}).
std::vector<fs::path> videos_de_carpeta(const fs::path& folder_path);

// Tests on the text of one entry path.
bool _es_fantasma(const fs::path& f);
bool _es_salida(const fs::path& f);
bool _es_proxy_ajeno(const fs::path& f);
// The test "written by the engine into a project folder" for entries below `folder`; it looks
// for project manifests and remembers each folder's answer for the life of the test.
std::function<bool(const fs::path&)> _de_un_proyecto(const fs::path& folder);

// Extension of a file name: from its last dot, when that dot is neither first nor last; else "".
std::string extension_de(const std::string& nombre);
// The path in the plain form the listing keys use.
fs::path normalizar_ruta(const fs::path& p);
// Order of the listing: component lists compared component by component, bytes in order.
using plataforma::antes_por_componentes;

}  // namespace proyecto
