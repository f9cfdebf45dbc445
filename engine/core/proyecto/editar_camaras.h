// Editing the camera list: the project ends with exactly the given cameras. Analysis of the
// cameras that stay is kept; the rows of the videos lying directly in a removed camera folder
// leave the analysis files and the speech candidates; the exported timeline goes when the set of
// folders changes; loose-file lists are kept, dropped (`enteras`) or extended (`solo`). Footage
// is never touched.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// Whether `ruta` lies directly in one of `carpetas` (paths compared part by part: repeated and
// trailing separators and "." parts ignored, letter case significant).
bool afuera(const std::string& ruta, const std::vector<std::string>& carpetas);

// Performs the edit and returns the manifest as written. `solo`: an object folder -> list of
// full file paths, or null. Throws std::invalid_argument ("--solo de carpetas que no son
// cámaras: [...]") before changing anything when `solo` names a folder that is not in `camaras`.
// Entire folders (`enteras`) lose their loose-file lists.
Json editar_camaras(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& camaras,
                    const std::vector<std::string>& enteras = {},
                    const Json& solo = nullptr);

}  // namespace proyecto
