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

// Sixteen 16-bit lanes (as `combinar` leaves them, shifted right by `corrimiento`) as bytes in
// order, in the low half.
template <int corrimiento>
__attribute__((target("avx2"))) inline __m128i a_bytes(const Suma32& s) {
  const __m256i w = _mm256_packs_epi32(_mm256_srai_epi32(s.bajo, corrimiento), _mm256_srai_epi32(s.alto, corrimiento));
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08));
}

// A channel's 2x2 sums over sixteen columns of two rows: the rows added, then neighbouring
// columns, as eight 16-bit lanes (each at most 1020; the upper eight repeat the first four).
__attribute__((target("avx2"))) inline __m256i sumas_2x2(__m256i c0, __m256i c1) {
  const __m256i s = _mm256_madd_epi16(_mm256_add_epi16(c0, c1), _mm256_set1_epi16(1));
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(s, s), 0x08);
}

// Sixteen columns at a time of the row pair, the rest as above.
__attribute__((target("avx2"))) void pares_avx2(const SeparadorBgr& separar, const std::uint8_t* f0,
                                                const std::uint8_t* f1, int ancho, std::uint8_t* y0,
                                                std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  int x = 0;
  for (; x + 16 <= ancho; x += 16) {
    const CanalesBgr a = separar(f0 + 3 * x), b = separar(f1 + 3 * x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
                     a_bytes<15>(combinar(a.r, a.g, a.b, kRY, kGY, kBY, kRedondeoY)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                     a_bytes<15>(combinar(b.r, b.g, b.b, kRY, kGY, kBY, kRedondeoY)));
    const __m256i sb = sumas_2x2(a.b, b.b), sg = sumas_2x2(a.g, b.g), sr = sumas_2x2(a.r, b.r);
    const __m128i cu = a_bytes<17>(combinar(sr, sg, sb, kRU, kGU, kBU, kRedondeoC));
    const __m128i cv = a_bytes<17>(combinar(sr, sg, sb, kRV, kGV, kBV, kRedondeoC));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), cu);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), cv);
  }
  pares_c(f0, f1, x, ancho, y0, y1, u, v);
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

void bgr24_a_yuv420p(const std::uint8_t* bgr, std::ptrdiff_t paso, int ancho, int alto, std::uint8_t* y,
                     std::ptrdiff_t py, std::uint8_t* u, std::ptrdiff_t pu, std::uint8_t* v, std::ptrdiff_t pv) {
  if (kAvx2) {
    const SeparadorBgr separar;
    for (int f = 0; f + 1 < alto; f += 2)
      pares_avx2(separar, bgr + f * paso, bgr + (f + 1) * paso, ancho, y + f * py, y + (f + 1) * py, u + f / 2 * pu,
                 v + f / 2 * pv);
    return;
  }
  for (int f = 0; f + 1 < alto; f += 2)
    pares_c(bgr + f * paso, bgr + (f + 1) * paso, 0, ancho, y + f * py, y + (f + 1) * py, u + f / 2 * pu, v + f / 2 * pv);
}

}  // namespace pasada
