// What of a project folder belongs to the program: top-level entries with program-made or user
// names (their "._" companions judged by the main name), never an entry the folder held before
// the project, and never one that is or holds a camera folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// The names of the manifest's `contenido_previo` (absent: none).
std::set<std::string> nombres_previos(const Json& p);
// The manifest's camera folders, absolute with links resolved (a missing tail stays as written).
// Throws std::out_of_range / type_error for a camera without a text `carpeta`.
std::vector<fs::path> carpetas_camara(const Json& p);
// Whether the entry `ruta` (resolved here, its links followed) is one of `camaras` or an
// ancestor of one. An entry that cannot be resolved guards nothing.
bool guarda_camara(const fs::path& ruta, const std::vector<fs::path>& camaras);

// The names of the top-level entries of `dir`, sorted by code point. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<std::string> nombres_en(const fs::path& dir);
// `nombre` without one leading "._".
std::string sin_compania(const std::string& nombre);

// The program's own top-level entries of the project folder `dir`, in name order.
std::vector<fs::path> _propios(const fs::path& dir, const Json& p);

// Sum of _medir over _propios.
std::int64_t medir_propios(const fs::path& dir, const Json& p);

}  // namespace proyecto
