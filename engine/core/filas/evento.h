// The event lines the engine writes for the shell (one JSON object a line): the keys that share
// their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::evento {

// A clip's state in a clip event, and the run's state in the closing event.
inline constexpr const char kEstado[] = "estado";
// Frames per second of the frames a `cuadros` event announces, and of the run's result.
inline constexpr const char kFps[] = "fps";

// Stores the state in an event line as given (last when the line lacks one).
inline void fijar_estado(herramientas::Json& linea, const herramientas::Json& e) { linea[kEstado] = e; }

}  // namespace filas::evento
