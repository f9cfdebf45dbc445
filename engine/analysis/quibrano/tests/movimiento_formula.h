// The movement measure of a pair straight from OpenCV's calls on the two pictures, each frame
// converted and transformed anew for every pair: what the sampler must give, for the tests and
// the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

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
    std::vector<cv::Point2f> x, y;
    for (size_t k = 0; k < estado.size(); ++k)
      if (estado[k] == 1) {
        x.push_back(p0[k]);
        y.push_back(p1[k]);
      }
    if (x.size() > 6) {
      cv::Mat m = cv::estimateAffinePartial2D(x, y);
      if (m.rows == 2 && m.cols == 3)
        z = 100.0 * std::log(std::max(1e-06, std::hypot(m.at<double>(0, 0), m.at<double>(1, 0))));
    }
  }
  return {d.x, d.y, z};
}

}  // namespace quibrano_prueba
