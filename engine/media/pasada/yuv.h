// A bgr24 picture as 8-bit 4:2:0 with limited range and the BT.601 matrix, each chroma value
// from the mean of its 2x2 pixels: the viewer copy's pictures from the pass's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pasada {

// `bgr` ancho x alto (rows `paso` bytes apart) into the planes y, u, v (rows py, pu, pv bytes
// apart). `ancho` and `alto` must be even.
void bgr24_a_yuv420p(const std::uint8_t* bgr, std::ptrdiff_t paso, int ancho, int alto, std::uint8_t* y,
                     std::ptrdiff_t py, std::uint8_t* u, std::ptrdiff_t pu, std::uint8_t* v, std::ptrdiff_t pv);

}  // namespace pasada
