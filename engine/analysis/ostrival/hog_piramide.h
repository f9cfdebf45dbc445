// The pictures of the HOG pyramid: a colour picture resized by OpenCV's bit-exact bilinear
// interpolation (cv::INTER_LINEAR_EXACT), byte for byte, in integer vectors. Each output pixel is
// the two nearest source columns' weighted sum (8-bit weights), then the two nearest rows' (the
// edges repeated), rounded half up.
#pragma once

#include <opencv2/core.hpp>

namespace ostrival {

// As cv::resize(img, dst, t, 0, 0, cv::INTER_LINEAR_EXACT). Pictures other than three 8-bit
// channels of at least two by two, and halvings (which OpenCV takes by area), go to cv::resize.
// `permutaciones`: each row's sums gathered by byte permutations where the processor has AVX-512
// VBMI (the same bytes; false sums pixel by pixel everywhere).
void redimensionar_exacto(const cv::Mat& img, cv::Mat& dst, cv::Size t, bool permutaciones = true);

}  // namespace ostrival
