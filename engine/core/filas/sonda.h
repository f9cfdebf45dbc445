// ffprobe's answer about a media file (`format` and `streams`), as the engine reads it: the keys
// that share their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::sonda {

// Seconds of the file or of one stream, as a decimal string.
inline constexpr const char kDuracion[] = "duration";
// Presentation time of the first sample, in seconds, as a decimal string.
inline constexpr const char kInicio[] = "start_time";
// The `codec_type` of a video stream.
inline constexpr const char kVideo[] = "video";

// The seconds of the file (`format`) or of a stream, as stored (null when missing).
inline const herramientas::Json& duracion_guardada(const herramientas::Json& formato) {
  return herramientas::miembro(formato, kDuracion);
}

}  // namespace filas::sonda
