// The project manifest proyecto.json and the folder inspection it is made from: the keys that
// share their text with the rows' keys.
#pragma once

namespace filas::manifiesto {

// A camera's (or the loose audio's) files.
inline constexpr const char kArchivos[] = "archivos";
// The project's state.
inline constexpr const char kEstado[] = "estado";
// A camera's or a file's frame rate.
inline constexpr const char kFps[] = "fps";

}  // namespace filas::manifiesto
