// The windows of one picture scored by a HOG detector: the same hits and margins as
// cv::HOGDescriptor::detect, bit for bit. From OpenCV's gradient of the padded picture, each
// block's histogram is made here once, adding its pixels in OpenCV's order (with nine bins, eight
// neighbouring blocks at a time in lanes), and every window's margin is summed from those
// histograms in the detector's own order and precision, eight windows at a time, without OpenCV's
// per-window block lookups.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace ostrival {

// As hog.detect(img, hits, weights, umbral, paso, relleno) with no locations given; nothing for
// an empty picture or one whose padded size holds no window. Where the windows do not step by
// whole blocks, the detector is not a linear one of the descriptor's size or a block's histogram
// holds fewer than four bins, OpenCV's own detect runs. `mascaras`: the blocks' cells are added
// with the AVX-512 mask registers where the processor has them; false keeps to the selects of any
// AVX2 processor. Either gives the same histograms.
void detectar_hog(const cv::HOGDescriptor& hog, const cv::Mat& img, std::vector<cv::Point>& hits,
                  std::vector<double>& weights, double umbral, cv::Size paso, cv::Size relleno,
                  bool mascaras = true);

}  // namespace ostrival
