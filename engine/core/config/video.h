// The shared OpenCV video opener; it counts each opening with the counters of config/aperturas.h.
#pragma once

#include <filesystem>
#include <optional>

#include <opencv2/videoio.hpp>

#include "config/aperturas.h"

namespace config {

// Counts one opening (under the thread's kind) and opens `ruta` with the FFmpeg back end. The
// capture comes back opened or not; the caller checks. (This OpenCV takes no per-capture thread
// count, so the capture runs with the library's own; our libav readers use `hilos_decodificador`.)
cv::VideoCapture abrir_video(const std::filesystem::path& ruta);

// What a capture opened by abrir_video reports of a file's video.
struct PropiedadesVideo {
  double fps = 0.0, cuadros = 0.0, ancho = 0.0, alto = 0.0;  // CAP_PROP_FPS, _FRAME_COUNT, _FRAME_WIDTH, _FRAME_HEIGHT
  bool giro_apagable = false;  // the capture lets its automatic turn be switched off (CAP_PROP_ORIENTATION_AUTO)
};
// Those of `ruta`, from one capture for each version of the file (the same path, size and
// modification time) in this process; none when the capture does not open, which is not kept.
std::optional<PropiedadesVideo> propiedades_video(const std::filesystem::path& ruta);

}  // namespace config
