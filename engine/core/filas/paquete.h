// The package record the Resolve connector reads (the order's folder tree and its format): the
// keys that share their text with the rows' keys.
#pragma once

namespace filas::paquete {

// A folder's files.
inline constexpr const char kArchivos[] = "archivos";
// The sequence's frame rate.
inline constexpr const char kFps[] = "fps";

}  // namespace filas::paquete
