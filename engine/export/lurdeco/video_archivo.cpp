// The video library's reading of a source file's frame count and rate, set as the document's
// reader when this module loads.
#include <cmath>

#include "config/video.h"
#include "lurdeco/geometria.h"
#include "lurdeco/tablas.h"

namespace lurdeco {

namespace {

std::optional<InfoArchivo> leer(const std::filesystem::path& path) {
  cv::VideoCapture cap = config::abrir_video(path);
  if (!cap.isOpened()) return std::nullopt;
  double fps = cap.get(cv::CAP_PROP_FPS);
  if (fps == 0) fps = FPS;
  const double cuenta = cap.get(cv::CAP_PROP_FRAME_COUNT);
  cap.release();
  const long long cuadros = std::isfinite(cuenta) ? static_cast<long long>(std::trunc(cuenta)) : 0;
  if (cuadros > 0) return InfoArchivo{cuadros, fps};
  return std::nullopt;
}

const bool registrado = (registrar_lector_info(leer), true);

}  // namespace

}  // namespace lurdeco
