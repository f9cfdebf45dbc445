#include <algorithm>
#include <cmath>

#include "quibrano/rotacion.h"

// OpenCV's turn of a table rotation and the seek threshold: data only, no image is turned here.

namespace quibrano {

std::optional<cv::RotateFlags> ROT_OPS(int grados) {
  switch (medios::giro_de(grados).value_or(0)) {
    case 90: return cv::ROTATE_90_CLOCKWISE;
    case -90: return cv::ROTATE_90_COUNTERCLOCKWISE;
    case 180: return cv::ROTATE_180;
    default: return std::nullopt;
  }
}

int _salto_min(std::optional<double> fps) {
  const double f = (!fps || *fps == 0.0) ? 30.0 : *fps;
  const double r = std::nearbyint(f);  // the default rounding mode: half to even
  return std::max(1, static_cast<int>(r));
}

}  // namespace quibrano
