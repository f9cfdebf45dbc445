// The shared OpenCV video opener; it counts each opening with the counters of config/aperturas.h.
#pragma once

#include <filesystem>

#include <opencv2/videoio.hpp>

#include "config/aperturas.h"

namespace config {

// Counts one opening (under the thread's kind) and opens `ruta` with the FFmpeg back end. The
// capture comes back opened or not; the caller checks. (This OpenCV takes no per-capture thread
// count, so the capture runs with the library's own; our libav readers use `hilos_decodificador`.)
cv::VideoCapture abrir_video(const std::filesystem::path& ruta);

}  // namespace config
