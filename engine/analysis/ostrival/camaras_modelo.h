// Container tags of a media file: the container's metadata plus the first video stream's keys the
// container lacks, read in process with libavformat. The camera model they name is contexto's
// (contexto/modelo.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace ostrival {

// What a container says once its streams are probed (config::sondeo): its duration, its metadata
// and each stream's kind, size and metadata, in libavformat's order.
struct Cabecera {
  using Claves = std::vector<std::pair<std::string, std::string>>;
  struct Flujo {
    bool video = false;
    int ancho = 0, alto = 0;
    Claves metadatos;
  };
  long long duracion = 0;  // in AV_TIME_BASE units, AV_NOPTS_VALUE when unknown
  Claves metadatos;
  std::vector<Flujo> flujos;
};

// The first value under `clave` in `c` (case ignored, as av_dict_get looks it up), "" without one.
std::string valor_de(const Cabecera::Claves& c, const std::string& clave);

// The header of `ruta`, read once for each version of the file (the same path, size and
// modification time) in this process. Null when the file cannot be opened or probed, which is
// not kept: the next call tries again.
std::shared_ptr<const Cabecera> cabecera(const std::filesystem::path& ruta);

// The tags map, or nullopt when the file cannot be opened or read this time (never an empty map
// for an unreadable file, so no caller records "no camera model" for it).
std::optional<herramientas::Json> leer_tags(const std::filesystem::path& ruta);

}  // namespace ostrival
