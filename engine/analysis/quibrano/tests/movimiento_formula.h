// The movement measure of a pair straight from OpenCV's calls on the two pictures, each frame
// converted and transformed anew for every pair: what the sampler must give, for the tests and
// the benchmark.
#pragma once

#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "quibrano/movimiento_medida.h"
#include "quibrano/ventanas.h"

namespace quibrano_prueba {

inline quibrano::MuestraMov formula_por_par(const cv::Mat& a8, const cv::Mat& b8) {
  cv::Mat a, b;
  a8.convertTo(a, CV_32F);
  b8.convertTo(b, CV_32F);
  const cv::Point2d d = cv::phaseCorrelate(a, b);
  double z = 0.0;
  std::vector<cv::Point2f> p0;
  cv::goodFeaturesToTrack(a8, p0, 200, 0.01, 8);
  if (!p0.empty()) {
    std::vector<cv::Point2f> p1;
    std::vector<uchar> estado;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(a8, b8, p0, p1, estado, err);
    z = quibrano::zoom_seguido(p0, p1, estado);  // the fit of the tracked corners, the sampler's own
  }
  return {d.x, d.y, z};
}

}  // namespace quibrano_prueba
