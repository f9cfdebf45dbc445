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
// The first sample's time of the file (`format`) or of a stream, as stored (null when missing).
inline const herramientas::Json& inicio_guardado(const herramientas::Json& formato) {
  return herramientas::miembro(formato, kInicio);
}
// Whether the file (`format`) or the stream holds the member at all (a null one included).
inline bool tiene_duracion(const herramientas::Json& formato) { return formato.is_object() && formato.contains(kDuracion); }
inline bool tiene_inicio(const herramientas::Json& formato) { return formato.is_object() && formato.contains(kInicio); }

}  // namespace filas::sonda
