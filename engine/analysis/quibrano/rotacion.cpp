/*
 * Looks up a video's rotation and makes a turned copy only when ROT_OPS names a turn.
 */
#include "quibrano/rotacion.h"

#include <opencv2/core.hpp>

namespace quibrano {

cv::Mat straighten(const std::string& video, const cv::Mat& frame) {
  const auto op = ROT_OPS(medios::rotacion_de(video));
  if (!op) return frame;
  cv::Mat derecho;
  cv::rotate(frame, derecho, *op);
  return derecho;
}

}  // namespace quibrano
