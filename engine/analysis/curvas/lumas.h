// Grey images of a clip at a few chosen frames, for the focus measure of people: the decoder's
// own luma plane where that is certainly the grey picture, else the exact frame reader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "curvas/almacen.h"

namespace curvas {

inline constexpr int FOCO_HILOS = 4;   // decoder threads wanted
inline constexpr int FOCO_MARGEN = 8;  // frames before a target from which every frame is decoded
// TANDA (almacen.h): frame numbers per call of the exact reader.

// Bits per luma sample of the pixel formats whose first plane is the luma; nullopt for others.
std::optional<int> _bits_luma(const std::string& formato);
// Limited to full range: v -> floor((v - 16) · 255 / 219 + 0.5), clamped to 0..255.
const std::array<std::uint8_t, 256>& LUT_RANGO();

// The fast path gave up: the picture may not be what the grey conversion would give.
class DudaLuma : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Gets each image in order; returning false stops the reading (nothing more is read).
using Consumidor = std::function<bool(const cv::Mat& gris)>;

// The luma of each frame of `idx` (numbered at `fps`), upright, one seek per frame, straight from
// the decoder's Y plane (limited range mapped to full). Throws at the first doubt (DudaLuma, or
// the decoder's failure); the images given before stay valid.
void _lumas(const std::string& video_file, const std::vector<long long>& idx, double fps, const Consumidor& dar);

// The grey image of each frame of `idx`: from `_lumas` while it works, then from the first frame it
// did not give by the exact reader, TANDA frames at a time over one capture. Fewer images when the
// file ends first. Errors of the exact path and of `dar` itself reach the caller.
void _grises(const std::string& video_file, const std::vector<long long>& idx, double fps, const Consumidor& dar);

}  // namespace curvas
