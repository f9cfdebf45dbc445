// The stages' time records (a run's record, the video classes it timed and the microphone
// stage's steps): the keys that share their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::tiempos {

// How the timed run ended.
inline constexpr const char kEstado[] = "estado";
// Frames per second of a video class.
inline constexpr const char kFps[] = "fps";
// The microphone stage's steps.
inline constexpr const char kPorClip[] = "por_clip";
inline constexpr const char kSincronia[] = "sincronia";

// Stores how the run ended as given (last when the record lacks it).
inline void fijar_estado(herramientas::Json& registro, const herramientas::Json& e) { registro[kEstado] = e; }

}  // namespace filas::tiempos
