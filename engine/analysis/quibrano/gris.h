// The small gray copy of a frame that every clip measure takes (160 pixels wide), computed
// exactly as the Mac computes it: there OpenCV's linear resize of an 8-bit gray image runs, for
// most sizes, through its ARM acceleration layer with 7-bit weights, while OpenCV on x86 gives
// values one level apart in about a third of the pixels. The engine's calibrated numbers come
// from that ARM arithmetic, so every build that is not for ARM (this x86-64 one included)
// reproduces it bit for bit here; an ARM build takes OpenCV's own resize.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace quibrano {

// `frame` (BGR or already gray) in gray, `w` columns wide and rows × w / columns rows.
cv::Mat gray_small(const cv::Mat& frame, int w = 160);

// OpenCV's linear resize of gray `g` to `w` × `h` as the ARM layer computes it: its two-pass
// integer arithmetic when shrinking by more than two in some direction or not shrinking at all,
// OpenCV's own resize otherwise (and for images that are not 8-bit gray or sizes below 8).
cv::Mat _achicar_como_arm64(const cv::Mat& g, int w, int h);

// Index and weight tables of one resize (source W × H to w × h). Weights are 0..128 and belong
// to the top row / left column; the other takes 128 minus it.
struct TablasCarotene {
  std::vector<std::ptrdiff_t> arriba, abajo;  // h entries
  std::vector<int> peso_arriba;               // h entries
  std::vector<std::ptrdiff_t> izquierda, derecha;  // w entries
  std::vector<int> peso_izquierda;                 // w entries
};
// The tables of (W, H, w, h), kept for the 64 sizes used last; shared and never changed.
std::shared_ptr<const TablasCarotene> _tablas_carotene(int W, int H, int w, int h);

}  // namespace quibrano
