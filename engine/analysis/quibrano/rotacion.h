// The rotation table's turns as the frame readers apply them (the table itself is the media
// index's, medios/rotaciones.h) and the seek threshold of every reader that walks a list of frame
// indices.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "medios/rotaciones.h"

namespace quibrano {

// OpenCV's rotation for 90, -90, 270 and 180 degrees; nothing for any other value.
std::optional<cv::RotateFlags> ROT_OPS(int grados);

// `frame` turned upright by the table's rotation of `video`; the same image (sharing its pixels)
// when the rotation has no turn.
cv::Mat straighten(const std::string& video, const cv::Mat& frame);

// Gap in frames from which seeking beats decoding forward: the rate rounded half to even, at
// least 1; an absent or zero rate counts as 30.
int _salto_min(std::optional<double> fps);

}  // namespace quibrano
