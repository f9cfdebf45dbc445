// Container tags of a media file (the container's metadata plus the first video stream's keys the
// container lacks, read in process with libavformat) and the camera model they name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace ostrival {

// The tags map, or nullopt when the file cannot be opened or read this time (never an empty map
// for an unreadable file, so no caller records "no camera model" for it).
std::optional<herramientas::Json> leer_tags(const std::filesystem::path& ruta);

// Make and model from the QuickTime make/model tags, else the plain ones; else an encoder text
// that names a camera; else "Sony XAVC" for an XAVC brand; else "". Names compared in lower case.
std::string modelo_camara(const herramientas::Json& tags);

}  // namespace ostrival
