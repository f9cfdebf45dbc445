// One clip's exact reader as a function of frame numbers, for callers that take frames one at a
// time through a function value (the orientation detector's).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "quibrano/lector_av.h"

namespace quibrano {

// The BGR frame at a frame number as OpenCV's capture numbers them (nullopt past the end), from an
// exact reader kept open; an empty function when this process does not read exactly. Throws
// `NoExacto` or `ErrorAV` for a file it does not read; the function throws them, and
// `plataforma::Interrupcion`, as `LectorAV::cuadros` does.
inline std::function<std::optional<cv::Mat>(long long)> cuadros_exactos(const std::filesystem::path& ruta, double fps_cv) {
  if (!_av_exacto()) return {};
  auto lector = std::make_shared<LectorAV>(ruta.string(), fps_cv);
  return [lector](long long n) -> std::optional<cv::Mat> {
    auto v = lector->cuadros({n}, true);
    if (v.size() != 1 || v[0].empty()) return std::nullopt;
    return v[0];
  };
}

}  // namespace quibrano
