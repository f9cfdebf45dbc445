// Sixteen packed bgr24 pixels spread into 32-bit lanes of (b, g) and (r, 0) 16-bit pairs, ready
// for weighted sums by pairs (`pesar`), for the AVX2 loops that turn bgr24 into luma or chroma.
// Only for functions built for AVX2.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace pasada {

// The BT.601 luma weights at 15 bits, scaled to the limited range's 219 levels (the scaler's own).
inline constexpr std::int16_t kRY = 8414, kGY = 16519, kBY = 3208;

// Pixels 0-3 | 4-7 in the first two vectors (one pixel a 32-bit lane), 8-11 | 12-15 in the others.
struct ParesBgr {
  __m256i bg0, r0, bg1, r1;
};

// Reads the 48 bytes of sixteen pixels, none past them.
class LectorPares {
 public:
  __attribute__((target("avx2"))) LectorPares() {
    // Each 16-byte lane holds four pixels from its byte 0, but the last lane: pixels 12-15 are
    // read from byte 32 of the 48, so as not to read past them, and start at its byte 4.
    for (int mitad = 0; mitad < 2; ++mitad) {
      alignas(32) std::int8_t bg[32], r[32];
      for (int lane = 0; lane < 2; ++lane) {
        const int o = mitad && lane ? 4 : 0;
        for (int i = 0; i < 4; ++i) {
          std::int8_t* q = bg + 16 * lane + 4 * i;
          q[0] = static_cast<std::int8_t>(o + 3 * i), q[1] = -1;
          q[2] = static_cast<std::int8_t>(o + 3 * i + 1), q[3] = -1;
          std::int8_t* t = r + 16 * lane + 4 * i;
          t[0] = static_cast<std::int8_t>(o + 3 * i + 2), t[1] = t[2] = t[3] = -1;
        }
      }
      _bg[mitad] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bg));
      _r[mitad] = _mm256_load_si256(reinterpret_cast<const __m256i*>(r));
    }
  }

  __attribute__((target("avx2"))) ParesBgr operator()(const std::uint8_t* bgr) const {
    const __m256i v0 = dos(bgr, bgr + 12), v1 = dos(bgr + 24, bgr + 32);
    return {_mm256_shuffle_epi8(v0, _bg[0]), _mm256_shuffle_epi8(v0, _r[0]), _mm256_shuffle_epi8(v1, _bg[1]),
            _mm256_shuffle_epi8(v1, _r[1])};
  }

 private:
  // The 16 bytes at `a` and those at `b` as the two lanes of one vector.
  __attribute__((target("avx2"))) static __m256i dos(const std::uint8_t* a, const std::uint8_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  }
  __m256i _bg[2], _r[2];
};

// The weights of `pesar`: `bajo` on a lane's low 16 bits, `alto` on its high ones.
__attribute__((target("avx2"))) inline __m256i par(std::int16_t bajo, std::int16_t alto) {
  const std::uint32_t a = static_cast<std::uint16_t>(alto), b = static_cast<std::uint16_t>(bajo);
  return _mm256_set1_epi32(static_cast<std::int32_t>(a << 16 | b));
}

// Each pixel's k_b·b + k_g·g + k_r·r as its 32-bit lane, with k_bg = par(k_b, k_g) and
// k_r = par(k_r, 0). The products and their sum must fit 32 bits.
__attribute__((target("avx2"))) inline __m256i pesar(__m256i bg, __m256i r, __m256i k_bg, __m256i k_r) {
  return _mm256_add_epi32(_mm256_madd_epi16(bg, k_bg), _mm256_madd_epi16(r, k_r));
}

// `pesar` with `redondeo` added, shifted right by S bits.
template <int S>
__attribute__((target("avx2"))) inline __m256i pesar_corrido(__m256i bg, __m256i r, __m256i k_bg, __m256i k_r,
                                                            __m256i redondeo) {
  return _mm256_srai_epi32(_mm256_add_epi32(pesar(bg, r, k_bg, k_r), redondeo), S);
}

}  // namespace pasada
