// The stages' time records (a run's record, the video classes it timed and the microphone
// stage's steps): the keys that share their text with the rows' keys.
#pragma once

namespace filas::tiempos {

// How the timed run ended.
inline constexpr const char kEstado[] = "estado";
// Frames per second of a video class.
inline constexpr const char kFps[] = "fps";
// The microphone stage's steps.
inline constexpr const char kPorClip[] = "por_clip";
inline constexpr const char kSincronia[] = "sincronia";

}  // namespace filas::tiempos
