// The stages' time records (a run's record and the video classes it timed, the parts of the
// microphone stage): the keys that share their text with the rows' keys.
#pragma once

namespace filas::tiempos {

// How the timed run ended.
inline constexpr const char kEstado[] = "estado";
// Frames per second of a video class.
inline constexpr const char kFps[] = "fps";
// Parts of the microphone stage.
inline constexpr const char kPorClip[] = "por_clip";
inline constexpr const char kSincronia[] = "sincronia";

}  // namespace filas::tiempos
