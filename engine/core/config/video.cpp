#include "config/video.h"

namespace config {

cv::VideoCapture abrir_video(const std::filesystem::path& ruta) {
  contar_apertura();
  return cv::VideoCapture(ruta.string(), cv::CAP_FFMPEG);
}

}  // namespace config
