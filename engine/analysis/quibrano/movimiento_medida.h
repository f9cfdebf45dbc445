// The measure of one pair of consecutive sampled frames: the shift by phase correlation and the
// zoom by tracked corners. Each frame is prepared once (its float picture's spectrum and its
// pyramid), since the sampler uses it as the second frame of one pair and the first of the next.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "quibrano/ventanas.h"

namespace quibrano {

// The forward spectrum of a float picture padded with zeros to the optimal DFT size.
struct EspectroFase {
  cv::Mat dft;
  cv::Mat plano;  // the float picture itself, kept only where the DFT size is one row or column
};
EspectroFase espectro_fase(const cv::Mat& f32);

// What `cv::phaseCorrelate(a, b)` gives for the pictures of these spectra, to the last bit.
cv::Point2d correlacion_fase(const EspectroFase& a, const EspectroFase& b);

// A sampled 8-bit gray frame with what its pairs need of it.
struct CuadroMov {
  explicit CuadroMov(cv::Mat gris8);
  cv::Mat gris;
  EspectroFase espectro;
  std::vector<cv::Mat> piramide;
};

// (dx, dy, z) from `a` to `b`, frames of one size.
MuestraMov medir_par(const CuadroMov& a, const CuadroMov& b);

// The zoom (100 × log of the scale) of the partial affine fit of the corners `p0` tracked to `p1`
// (`estado` 1 where found); 0 with six found or fewer, or when no fit comes out.
double zoom_seguido(const std::vector<cv::Point2f>& p0, const std::vector<cv::Point2f>& p1,
                    const std::vector<uchar>& estado);

// The gray frames the sampler takes of a span, in order (tests); a file that cannot be read throws.
std::vector<cv::Mat> _mov_grises(const std::string& video_file, double start, double end, double paso);

}  // namespace quibrano
