// Packed bgr24 pixels made luma and gray here, in the scaler's own integer steps.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "pasada/bgr_avx2.h"

namespace pasada {

// A matrix's luma weights at 15 bits, scaled to the limited range's 219 levels.
struct PesosLuma {
  std::int16_t r, g, b;
};
inline constexpr PesosLuma kPesos601{kRY, kGY, kBY};

// The weights the scaler reads packed RGB with when the picture carries matrix `espacio` (an
// unknown or unsupported one is BT.601's).
PesosLuma pesos_luma(AVColorSpace espacio);

// Each of `n` bgr24 pixels' luma at 14 bits (limited range, the scaler's first step).
void luma14(const std::uint8_t* bgr, int n, std::int16_t* y, PesosLuma k = kPesos601);

// `n` bgr24 pixels as the scaler makes them full-range gray: luma at 14 bits, then 15 bits
// stretched from limited to full range, rounded to 8.
void gris_de_bgr(const std::uint8_t* bgr, int n, std::uint8_t* gris, PesosLuma k);

}  // namespace pasada
