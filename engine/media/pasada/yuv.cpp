#include "pasada/yuv.h"

#include "pasada/bgr_avx2.h"

namespace pasada {
namespace {

// The chroma weights at 15 bits, scaled to the limited range's 224 levels; each row sums to zero,
// so a gray stays at 128.
constexpr std::int16_t kRU = -4857, kGU = -9535, kBU = 14392;
constexpr std::int16_t kRV = 14392, kGV = -12052, kBV = -2340;
constexpr std::int32_t kRedondeoY = (16 << 15) + (1 << 14);
// Chroma from sums of four pixels: two more bits.
constexpr std::int32_t kRedondeoC = (128 << 17) + (1 << 16);

inline std::uint8_t luma(int b, int g, int r) {
  return static_cast<std::uint8_t>((kRY * r + kGY * g + kBY * b + kRedondeoY) >> 15);
}

// Columns desde .. ancho - 1 (desde even) of the row pair f0, f1.
void pares_c(const std::uint8_t* f0, const std::uint8_t* f1, int desde, int ancho, std::uint8_t* y0,
             std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  for (int x = desde; x < ancho; x += 2) {
    const std::uint8_t* p[4] = {f0 + 3 * x, f0 + 3 * x + 3, f1 + 3 * x, f1 + 3 * x + 3};
    y0[x] = luma(p[0][0], p[0][1], p[0][2]);
    y0[x + 1] = luma(p[1][0], p[1][1], p[1][2]);
    y1[x] = luma(p[2][0], p[2][1], p[2][2]);
    y1[x + 1] = luma(p[3][0], p[3][1], p[3][2]);
    int b = 0, g = 0, r = 0;
    for (const std::uint8_t* q : p) b += q[0], g += q[1], r += q[2];
    u[x / 2] = static_cast<std::uint8_t>((kRU * r + kGU * g + kBU * b + kRedondeoC) >> 17);
    v[x / 2] = static_cast<std::uint8_t>((kRV * r + kGV * g + kBV * b + kRedondeoC) >> 17);
  }
}

// A row's sixteen lumas.
__attribute__((target("avx2"))) inline __m128i lumas16(const ParesBgr& f, __m256i k_bg, __m256i k_r, __m256i redondeo,
                                                      __m256i orden) {
  const __m256i w = _mm256_packs_epi32(pesar_corrido<15>(f.bg0, f.r0, k_bg, k_r, redondeo),
                                       pesar_corrido<15>(f.bg1, f.r1, k_bg, k_r, redondeo));  // 0-3, 8-11 | 4-7, 12-15
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(w, w), orden));
}

// Eight chroma values of the row pair's sums (a + b): each 2 x 2 block's weighted sum is the sum
// of its two columns' weighted sums, the same integer.
__attribute__((target("avx2"))) inline __m256i croma8(const ParesBgr& a, const ParesBgr& b, __m256i k_bg, __m256i k_r,
                                                     __m256i redondeo) {
  const __m256i p0 = pesar(_mm256_add_epi16(a.bg0, b.bg0), _mm256_add_epi16(a.r0, b.r0), k_bg, k_r);
  const __m256i p1 = pesar(_mm256_add_epi16(a.bg1, b.bg1), _mm256_add_epi16(a.r1, b.r1), k_bg, k_r);
  // Blocks 0, 1, 4, 5 | 2, 3, 6, 7.
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(p0, p1), redondeo), 17);
}

// Sixteen columns at a time of the row pair, the rest as above.
__attribute__((target("avx2"))) void pares_avx2(const LectorPares& leer, const std::uint8_t* f0,
                                                const std::uint8_t* f1, int ancho, std::uint8_t* y0,
                                                std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  const __m256i ky_bg = par(kBY, kGY), ky_r = par(kRY, 0), ry = _mm256_set1_epi32(kRedondeoY);
  const __m256i ku_bg = par(kBU, kGU), ku_r = par(kRU, 0), kv_bg = par(kBV, kGV), kv_r = par(kRV, 0);
  const __m256i rc = _mm256_set1_epi32(kRedondeoC);
  const __m256i orden = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
  const __m128i uv = _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
  int x = 0;
  for (; x + 16 <= ancho; x += 16) {
    const ParesBgr a = leer(f0 + 3 * x), b = leer(f1 + 3 * x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), lumas16(a, ky_bg, ky_r, ry, orden));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), lumas16(b, ky_bg, ky_r, ry, orden));
    const __m256i w = _mm256_packs_epi32(croma8(a, b, ku_bg, ku_r, rc), croma8(a, b, kv_bg, kv_r, rc));
    // u 0 1 4 5 v 0 1 4 5 | u 2 3 6 7 v 2 3 6 7, as bytes; then in order.
    const __m128i c = _mm_shuffle_epi8(
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(w, w), orden)), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), c);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi64(c, c));
  }
  pares_c(f0, f1, x, ancho, y0, y1, u, v);
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

void bgr24_a_yuv420p(const std::uint8_t* bgr, std::ptrdiff_t paso, int ancho, int alto, std::uint8_t* y,
                     std::ptrdiff_t py, std::uint8_t* u, std::ptrdiff_t pu, std::uint8_t* v, std::ptrdiff_t pv) {
  if (kAvx2) {
    const LectorPares leer;
    for (int f = 0; f + 1 < alto; f += 2)
      pares_avx2(leer, bgr + f * paso, bgr + (f + 1) * paso, ancho, y + f * py, y + (f + 1) * py, u + f / 2 * pu,
                 v + f / 2 * pv);
    return;
  }
  for (int f = 0; f + 1 < alto; f += 2)
    pares_c(bgr + f * paso, bgr + (f + 1) * paso, 0, ancho, y + f * py, y + (f + 1) * py, u + f / 2 * pu, v + f / 2 * pv);
}

}  // namespace pasada
