// The media index (a file's technical sheet, kept by path under `archivos`): the keys that share
// their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::medios {

// The index's files, by path.
inline constexpr const char kArchivos[] = "archivos";
// Frames per second of a file's video (in its sheet and in the container reader's answer).
inline constexpr const char kFps[] = "fps";

// The index's files as stored (null when missing).
inline const herramientas::Json& archivos(const herramientas::Json& indice) {
  return herramientas::miembro(indice, kArchivos);
}

}  // namespace filas::medios
