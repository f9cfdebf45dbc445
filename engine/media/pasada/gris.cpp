/*
 * Turns rows of packed BGR bytes into 14-bit luma or full-range 8-bit gray with integer arithmetic
 * alone. The two row converters take an AVX2 path where the processor has it, in blocks of sixteen
 * pixels, and leave the rest of the row to the scalar loop. Both paths must agree to the bit, or a
 * value would depend on its column and on the machine. The weights come from the caller, who can
 * derive them here from a colour matrix.
 */
#include "pasada/gris.h"

#include <immintrin.h>

#include <algorithm>

extern "C" {
#include <libswscale/swscale.h>
}

namespace pasada {
namespace {

// A 15-bit weight times an 8-bit sample, shifted right by 9, leaves 14 bits: black gives 524544 >>
// 9 = 1024, which is 16 * 64.
constexpr int kRedondeoY = (32 << 14) + (1 << 8);  // the limited range's 16 at 14 bits, and half a step
// The largest input whose stretch still fits 15 bits: 30189 gives 32767, 30190 would give 32768.
constexpr int kTopeY15 = 30189;                    // the stretch to full range: y' = (y * kPor - kMenos) >> 14
constexpr int kPor = 19077, kMenos = 39057361;

const bool kAvx2 = __builtin_cpu_supports("avx2");

int luma14_de(const std::uint8_t* p, PesosLuma k) { return (k.r * p[2] + k.g * p[1] + k.b * p[0] + kRedondeoY) >> 9; }

// White, 15040, doubles to 30080, stretches to 32640 and ends as 255; black, 1024, ends as 0. An
// input at the cap rounds to 256, hence the clamp.
std::uint8_t gris_de_luma14(int y) {
  const int y15 = (std::min(y << 1, kTopeY15) * kPor - kMenos) >> 14;
  return static_cast<std::uint8_t>(std::clamp((y15 + 64) >> 7, 0, 255));
}

// `desde` lets it finish a row: with n = 35 the blocks cover pixels 0-31 and this does 32-34.
void luma14_c(const std::uint8_t* bgr, int desde, int n, std::int16_t* y, PesosLuma k) {
  for (int x = desde; x < n; ++x) y[x] = static_cast<std::int16_t>(luma14_de(bgr + 3 * x, k));
}

void gris_c(const std::uint8_t* bgr, int desde, int n, std::uint8_t* gris, PesosLuma k) {
  for (int x = desde; x < n; ++x) gris[x] = gris_de_luma14(luma14_de(bgr + 3 * x, k));
}

// Sixteen pixels' luma at 14 bits: pixels 0-3, 8-11 | 4-7, 12-15 in `a`, `b`.
struct Luma16 {
  __m256i a, b;
};

__attribute__((target("avx2"))) Luma16 luma16(const LectorPares& leer, const std::uint8_t* bgr, __m256i k_bg,
                                              __m256i k_r, __m256i redondeo) {
  const ParesBgr p = leer(bgr);
  return {pesar_corrido<9>(p.bg0, p.r0, k_bg, k_r, redondeo), pesar_corrido<9>(p.bg1, p.r1, k_bg, k_r, redondeo)};
}

// Every whole group of sixteen pixels' luma handed to `guardar(x, luma)`; the pixels done.
template <typename Guardar>
__attribute__((target("avx2"))) int de_a_16(const std::uint8_t* bgr, int n, PesosLuma k, Guardar guardar) {
  const LectorPares leer;
  const __m256i k_bg = par(k.b, k.g), k_r = par(k.r, 0), redondeo = _mm256_set1_epi32(kRedondeoY);
  int x = 0;
  for (; x + 16 <= n; x += 16) guardar(x, luma16(leer, bgr + 3 * x, k_bg, k_r, redondeo));
  return x;
}

__attribute__((target("avx2"))) void luma14_avx2(const std::uint8_t* bgr, int n, std::int16_t* y, PesosLuma k) {
  // The pack works within each 128-bit half, giving a-low, b-low, a-high, b-high; 0xD8 swaps the
  // middle two.
  const int x = de_a_16(bgr, n, k, [y](int x, const Luma16& l) __attribute__((target("avx2"))) {
    // Once packed, the 64-bit quarters back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), _mm256_permute4x64_epi64(_mm256_packs_epi32(l.a, l.b), 0xD8));
  });
  luma14_c(bgr, x, n, y, k);
}

// Must match `gris_de_luma14` step for step, except the clamp: a result of 256 is left to the
// caller's saturating byte pack.
__attribute__((target("avx2"))) __m256i estirar(__m256i y) {
  const __m256i y15 = _mm256_min_epi32(_mm256_slli_epi32(y, 1), _mm256_set1_epi32(kTopeY15));
  const __m256i lleno = _mm256_srai_epi32(
      _mm256_sub_epi32(_mm256_mullo_epi32(y15, _mm256_set1_epi32(kPor)), _mm256_set1_epi32(kMenos)), 14);
  return _mm256_srai_epi32(_mm256_add_epi32(lleno, _mm256_set1_epi32(64)), 7);
}

__attribute__((target("avx2"))) void gris_avx2(const std::uint8_t* bgr, int n, std::uint8_t* gris, PesosLuma k) {
  const int x = de_a_16(bgr, n, k, [gris](int x, const Luma16& l) __attribute__((target("avx2"))) {
    // Sixteen words in order, then bytes (saturated to 0..255): pixels 0-7 in the low quarter,
    // 8-15 in the third.
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(estirar(l.a), estirar(l.b)), 0xD8);
    // 0x08 brings quarters 0 and 2 together in the low half, the only part stored.
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gris + x), _mm256_castsi256_si128(b));
  });
  gris_c(bgr, x, n, gris, k);
}

// Nearest, with halves away from zero, for a positive `b`: 7 / 2 gives 4 and -7 / 2 gives -4.
long long dividir_redondeando(long long a, long long b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

}  // namespace

PesosLuma pesos_luma(AVColorSpace espacio) {
  // The scaler's table from its YUV-to-RGB coefficients, with the limited range's 255/219.
  int e = static_cast<int>(espacio);
  if (e < 1 || e > 10 || e == 8) e = AVCOL_SPC_BT470BG;
  const int* t = sws_getCoefficients(e);
  const long long uno = 65536, vr = t[0], ub = t[1], ug = -t[2], vg = -t[3], cy = uno * 255 / 219;
  // Putting U and V in terms of B and R in the green equation leaves Y = (G - w*B - v*R) / (cy *
  // (1 - w - v)), where 1 is uno * uno. Both ratios are negative, so the minus signs below make
  // the weights positive.
  const long long w = dividir_redondeando(uno * uno * ug, ub), v = dividir_redondeando(uno * uno * vg, vr);
  const long long c = dividir_redondeando(cy * (uno * uno - w - v), uno);
  return {static_cast<std::int16_t>(-dividir_redondeando((1LL << 15) * v, c)),
          static_cast<std::int16_t>(dividir_redondeando((1LL << 15) * uno * uno, c)),
          static_cast<std::int16_t>(-dividir_redondeando((1LL << 15) * w, c))};
}

void luma14(const std::uint8_t* bgr, int n, std::int16_t* y, PesosLuma k) {
  if (kAvx2)
    luma14_avx2(bgr, n, y, k);
  else
    luma14_c(bgr, 0, n, y, k);
}

void gris_de_bgr(const std::uint8_t* bgr, int n, std::uint8_t* gris, PesosLuma k) {
  if (kAvx2)
    gris_avx2(bgr, n, gris, k);
  else
    gris_c(bgr, 0, n, gris, k);
}

}  // namespace pasada
