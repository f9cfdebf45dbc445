// The engine's command words and command options: the ones that share their text with the rows'
// keys.
#pragma once

namespace filas::ordenes {

// The command that reports the project's state.
inline constexpr const char kEstado[] = "estado";
// Options (the files of a folder, a frame rate, a video), and the video extensions that
// `extensiones` answers.
inline constexpr const char kArchivos[] = "archivos";
inline constexpr const char kFps[] = "fps";
inline constexpr const char kVideo[] = "video";

}  // namespace filas::ordenes
