// The video library's reading of a source file's frame count and rate, the document's reader
// (entry "lurdeco_leer_info" of this module).
#include <cmath>

#include "config/video.h"
#include "lurdeco/geometria.h"
#include "lurdeco/tablas.h"
#include "plataforma/modulos.h"

namespace lurdeco {

namespace {

std::optional<InfoArchivo> leer(const std::filesystem::path& path) {
  config::Video cap = config::abrir_video(path);
  if (!cap.isOpened()) return std::nullopt;
  double fps = cap.get(cv::CAP_PROP_FPS);
  if (fps == 0) fps = FPS;
  const double cuenta = cap.get(cv::CAP_PROP_FRAME_COUNT);
  cap.release();
  const long long cuadros = std::isfinite(cuenta) ? static_cast<long long>(std::trunc(cuenta)) : 0;
  if (cuadros > 0) return InfoArchivo{cuadros, fps};
  return std::nullopt;
}

}  // namespace

}  // namespace lurdeco

RUVO_ENTRADA(lurdeco::FirmaLectorInfo, lurdeco_leer_info)
std::optional<lurdeco::InfoArchivo> lurdeco_leer_info(const std::filesystem::path& path) { return lurdeco::leer(path); }
