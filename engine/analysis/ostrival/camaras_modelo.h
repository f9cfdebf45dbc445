// Container tags of a media file: the container's metadata plus the first video stream's keys the
// container lacks, read in process with libavformat. The camera model they name is contexto's
// (contexto/modelo.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "herramientas/json.h"

struct AVFormatContext;

namespace ostrival {

// A container opened with libavformat (file: + absolute path) and its streams probed; closed when
// it goes. Null when the file cannot be opened or probed.
struct CerrarContenedor {
  void operator()(AVFormatContext* f) const;
};
using Contenedor = std::unique_ptr<AVFormatContext, CerrarContenedor>;
Contenedor abrir_contenedor(const std::filesystem::path& ruta);

// The tags map, or nullopt when the file cannot be opened or read this time (never an empty map
// for an unreadable file, so no caller records "no camera model" for it).
std::optional<herramientas::Json> leer_tags(const std::filesystem::path& ruta);

}  // namespace ostrival
