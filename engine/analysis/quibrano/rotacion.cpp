#include "quibrano/rotacion.h"

#include <opencv2/core.hpp>

namespace quibrano {

std::optional<cv::RotateFlags> ROT_OPS(int grados) {
  switch (grados) {
    case 90: return cv::ROTATE_90_CLOCKWISE;
    case -90: return cv::ROTATE_90_COUNTERCLOCKWISE;
    case 270: return cv::ROTATE_90_COUNTERCLOCKWISE;
    case 180: return cv::ROTATE_180;
    default: return std::nullopt;
  }
}

cv::Mat _straighten(const std::string& video, const cv::Mat& frame) {
  const auto op = ROT_OPS(rotacion_de(video));
  if (!op) return frame;
  cv::Mat derecho;
  cv::rotate(frame, derecho, *op);
  return derecho;
}

}  // namespace quibrano
