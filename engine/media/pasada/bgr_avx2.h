// Sixteen packed bgr24 pixels picked apart into their three channels, widened to 16 bits, for the
// AVX2 loops that work channel by channel. Only for functions built for AVX2.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace pasada {

// The BT.601 luma weights at 15 bits, scaled to the limited range's 219 levels (the scaler's own).
inline constexpr std::int16_t kRY = 8414, kGY = 16519, kBY = 3208;

struct CanalesBgr {
  __m256i b, g, r;  // sixteen values each, in the pixels' order
};

// The byte masks that pick channel c of sixteen pixels out of the three 16-byte parts they span.
class SeparadorBgr {
 public:
  __attribute__((target("avx2"))) SeparadorBgr() {
    for (int c = 0; c < 3; ++c)
      for (int parte = 0; parte < 3; ++parte) {
        alignas(16) std::int8_t m[16];
        for (int i = 0; i < 16; ++i) {
          const int byte = 3 * i + c - 16 * parte;
          m[i] = static_cast<std::int8_t>(byte >= 0 && byte < 16 ? byte : -1);
        }
        _mascara[c][parte] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
      }
  }

  // The 48 bytes at `bgr`.
  __attribute__((target("avx2"))) CanalesBgr operator()(const std::uint8_t* bgr) const {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32));
    __m256i canal[3];
    for (int c = 0; c < 3; ++c)
      canal[c] = _mm256_cvtepu8_epi16(
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, _mascara[c][0]), _mm_shuffle_epi8(a1, _mascara[c][1])),
                       _mm_shuffle_epi8(a2, _mascara[c][2])));
    return {canal[0], canal[1], canal[2]};
  }

 private:
  __m128i _mascara[3][3];
};

// Σ k1·x1 + k2·x2 + k3·x3 + redondeo over sixteen 16-bit lanes, as two vectors of eight 32-bit sums
// (lanes 0-3 and 8-11 in the first, 4-7 and 12-15 in the second: `_mm256_packs_epi32` of the two
// puts them back in order). The products and their sum must fit 32 bits.
struct Suma32 {
  __m256i bajo, alto;
};
__attribute__((target("avx2"))) inline Suma32 combinar(__m256i x1, __m256i x2, __m256i x3, std::int16_t k1,
                                                       std::int16_t k2, std::int16_t k3, std::int32_t redondeo) {
  const __m256i k12 = _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(k2)) << 16) |
                                                                  static_cast<std::uint16_t>(k1)));
  const __m256i k30 = _mm256_set1_epi32(static_cast<std::uint16_t>(k3));
  const __m256i cero = _mm256_setzero_si256(), r = _mm256_set1_epi32(redondeo);
  const __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x1, x2), k12),
                                                       _mm256_madd_epi16(_mm256_unpacklo_epi16(x3, cero), k30)),
                                      r);
  const __m256i hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x1, x2), k12),
                                                       _mm256_madd_epi16(_mm256_unpackhi_epi16(x3, cero), k30)),
                                      r);
  return {lo, hi};
}

}  // namespace pasada
