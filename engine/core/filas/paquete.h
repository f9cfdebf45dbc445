// The package record the Resolve connector reads (the order's folder tree and its format): the
// keys that share their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::paquete {

// A folder's files.
inline constexpr const char kArchivos[] = "archivos";
// The sequence's frame rate.
inline constexpr const char kFps[] = "fps";

// A folder's files to read and write, as stored (made null when missing).
inline herramientas::Json& archivos_editables(herramientas::Json& carpeta) { return carpeta[kArchivos]; }

}  // namespace filas::paquete
