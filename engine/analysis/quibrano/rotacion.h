// The rotation table every reader of the process shares (which file turns by how many degrees to
// come out upright) and the seek threshold of every reader that walks a list of frame indices.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "herramientas/json.h"

namespace quibrano {

// Video path, exactly as readers pass it -> rotation in whole degrees (non-zero entries only).
using Rotaciones = std::map<std::string, int>;

// A copy of the process's table (empty at load).
Rotaciones ROTATIONS();
// Replaces the whole table with the non-zero entries of `tabla`.
void set_rotations(const Rotaciones& tabla);
// The same from a JSON object path -> degrees: null, false and 0 are left out, a number is
// truncated toward zero, true counts as 1. Anything else: std::invalid_argument, table unchanged.
void set_rotations(const herramientas::Json& tabla);

// The table's rotation of `video`, 0 when it has none.
int rotacion_de(const std::string& video);

// OpenCV's rotation for 90, -90, 270 and 180 degrees; nothing for any other value.
std::optional<cv::RotateFlags> ROT_OPS(int grados);

// `frame` turned upright by the table's rotation of `video`; the same image (sharing its pixels)
// when the rotation has no turn.
cv::Mat straighten(const std::string& video, const cv::Mat& frame);

// Gap in frames from which seeking beats decoding forward: the rate rounded half to even, at
// least 1; an absent or zero rate counts as 30.
int _salto_min(std::optional<double> fps);

}  // namespace quibrano
