// The event lines the engine writes for the shell (one JSON object a line): the keys that share
// their text with the rows' keys.
#pragma once

namespace filas::evento {

// A clip's state in a clip event, and the run's state in the closing event.
inline constexpr const char kEstado[] = "estado";
// Frames per second of the frames a `cuadros` event announces, and of the run's result.
inline constexpr const char kFps[] = "fps";

}  // namespace filas::evento
