#include "ostrival/hog_piramide.h"
#include "ostrival/hog_procesador.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace ostrival {
namespace {

constexpr int UNO = 256;  // weight 1 with eight fraction bits

// One axis: for each output position, the first of its two source positions and their weights.
// Positions before the first source centre take the first source position alone, those past the
// last centre the last alone: as the pair (first, second) with weights (1, 0), or the last pair
// with (0, 1).
struct Eje {
  std::vector<int> desde;
  std::vector<std::uint16_t> w0, w1;
};

Eje eje(int fuente, int destino) {
  Eje e;
  e.desde.resize(static_cast<std::size_t>(destino));
  e.w0.resize(e.desde.size());
  e.w1.resize(e.desde.size());
  const double escala = 1.0 / (static_cast<double>(destino) / fuente);
  for (int v = 0; v < destino; ++v) {
    const std::size_t i = static_cast<std::size_t>(v);
    const double f = escala * (static_cast<double>(v) + 0.5) - 0.5;
    const int p = static_cast<int>(std::floor(f));
    if (p < 0) {
      e.desde[i] = 0, e.w0[i] = UNO, e.w1[i] = 0;
    } else if (p >= fuente - 1) {
      e.desde[i] = fuente - 2, e.w0[i] = 0, e.w1[i] = UNO;
    } else {
      // The fraction in 256ths, rounded half to even.
      const auto w = static_cast<std::uint16_t>(std::nearbyint((f - p) * UNO));
      e.desde[i] = p, e.w1[i] = w, e.w0[i] = static_cast<std::uint16_t>(UNO - w);  // w is at most one
    }
  }
  return e;
}

// One source row across: three 16-bit sums a pixel, weights of eight fraction bits.
struct Horizontal {
  std::vector<int> bytes;      // each output pixel's first source byte
  struct Pesos {
    alignas(16) std::uint16_t w[8];  // w0, w0, w0, w1, w1, w1, 0, 0
  };
  std::vector<Pesos> pesos;
  int seguras = 0;             // the pixels whose eight-byte read stays inside the row
};

__attribute__((target("avx2"))) void fila_horizontal(const Horizontal& h, const std::uint8_t* s, int ancho,
                                                     std::uint16_t* d) {
  const int n = h.seguras;
  for (int x = 0; x < n; ++x) {
    const __m128i px = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + h.bytes[x])));
    const __m128i p = _mm_mullo_epi16(px, _mm_load_si128(reinterpret_cast<const __m128i*>(h.pesos[x].w)));
    // Lanes 0-2 plus lanes 3-5: four values written, the fourth overwritten by the next pixel.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * x), _mm_add_epi16(p, _mm_srli_si128(p, 6)));
  }
  for (int x = n; x < ancho; ++x) {
    const std::uint8_t* q = s + h.bytes[static_cast<std::size_t>(x)];
    const std::uint16_t* w = h.pesos[static_cast<std::size_t>(x)].w;
    for (int c = 0; c < 3; ++c)
      d[3 * x + c] = static_cast<std::uint16_t>(w[0] * q[c] + w[3] * q[3 + c]);
  }
}

// The same sums ten output pixels (30 values) at a time, each group's bytes gathered from two
// 64-byte reads of the source row by byte permutations into 16-bit lanes.
struct Grupos {
  static constexpr int PIXELES = 10;
  struct Grupo {
    alignas(64) std::uint8_t a[64], b[64];  // each lane's two source bytes, from `desde`
    std::uint16_t w0[32], w1[32];
    int desde = 0;                          // the first byte read
    std::uint64_t lectura[2] = {0, 0};      // the bytes of each read inside the row
  };
  std::vector<Grupo> g;
};

// The groups of a row `ancho` pixels wide from a source row of `bytes`; none where a group's bytes
// span more than two reads (shrinking by more than about four).
Grupos grupos(const Horizontal& h, int ancho, int bytes) {
  Grupos r;
  for (int x0 = 0; x0 < ancho; x0 += Grupos::PIXELES) {
    Grupos::Grupo g{};
    g.desde = h.bytes[static_cast<std::size_t>(x0)];
    for (int l = 0; l < 30 && x0 + l / 3 < ancho; ++l) {
      const std::size_t x = static_cast<std::size_t>(x0 + l / 3);
      const int a = h.bytes[x] + l % 3 - g.desde;
      if (a + 3 >= 128) return {};
      g.a[2 * l] = static_cast<std::uint8_t>(a);
      g.b[2 * l] = static_cast<std::uint8_t>(a + 3);
      g.w0[l] = h.pesos[x].w[0];
      g.w1[l] = h.pesos[x].w[3];
    }
    const auto leidos = [&](int desde) {
      const int n = std::clamp(bytes - desde, 0, 64);
      return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    };
    g.lectura[0] = leidos(g.desde);
    g.lectura[1] = leidos(g.desde + 64);
    r.g.push_back(g);
  }
  return r;
}

// Writes 32 values a group, the last two overwritten by the next group's: `d` must hold 32 values
// from the last group's first.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void fila_grupos(const Grupos& gs, const std::uint8_t* s,
                                                                       std::uint16_t* d) {
  const __mmask64 pares = 0x5555555555555555;  // the low byte of each 16-bit lane
  for (const Grupos::Grupo& g : gs.g) {
    const std::uint8_t* q = s + g.desde;
    const __m512i bajo = _mm512_maskz_loadu_epi8(g.lectura[0], q);
    const __m512i alto = g.lectura[1] ? _mm512_maskz_loadu_epi8(g.lectura[1], q + 64) : _mm512_setzero_si512();
    const __m512i a = _mm512_maskz_permutex2var_epi8(pares, bajo, _mm512_load_si512(g.a), alto);
    const __m512i b = _mm512_maskz_permutex2var_epi8(pares, bajo, _mm512_load_si512(g.b), alto);
    const __m512i r = _mm512_add_epi16(_mm512_mullo_epi16(a, _mm512_loadu_si512(g.w0)),
                                       _mm512_mullo_epi16(b, _mm512_loadu_si512(g.w1)));
    _mm512_storeu_si512(d, r);
    d += 3 * Grupos::PIXELES;
  }
}

// Two rows of sums down: ((a w0 + b w1) + 2^15) >> 16, sixteen at a time as signed pairs (each sum
// less 2^15, which takes 2^23 off the total as the weights add up to one).
__attribute__((target("avx2"))) void fila_vertical(const std::uint16_t* a, const std::uint16_t* b, int n,
                                                   std::uint16_t w0, std::uint16_t w1, std::uint8_t* d) {
  const __m256i signo = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i pesos = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(w1) << 16 | w0));
  const __m256i redondeo = _mm256_set1_epi32((1 << 23) + (1 << 15));
  const auto dieciseis = [&](int i) __attribute__((target("avx2"))) {
    const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), signo);
    const __m256i y = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), signo);
    const __m256i bajo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), pesos), redondeo), 16);
    const __m256i alto = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), pesos), redondeo), 16);
    return _mm256_packus_epi32(bajo, alto);  // in order again, lane by lane
  };
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i r = _mm256_packus_epi16(dieciseis(i), dieciseis(i + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_permute4x64_epi64(r, 0xd8));
  }
  for (; i < n; ++i)
    d[i] = static_cast<std::uint8_t>(std::min(255u, (static_cast<std::uint32_t>(a[i]) * w0 +
                                                     static_cast<std::uint32_t>(b[i]) * w1 + (1u << 15)) >> 16));
}

}  // namespace

void redimensionar_exacto(const cv::Mat& img, cv::Mat& dst, cv::Size t, bool permutaciones) {
  const double ex = 1.0 / (static_cast<double>(t.width) / img.cols), ey = 1.0 / (static_cast<double>(t.height) / img.rows);
  const bool mitad = std::abs(ex - 2) < DBL_EPSILON && std::abs(ey - 2) < DBL_EPSILON;
  if (img.type() != CV_8UC3 || img.cols < 2 || img.rows < 2 || t.width < 1 || t.height < 1 || mitad ||
      t == img.size() || !cv::checkHardwareSupport(CV_CPU_AVX2)) {
    cv::resize(img, dst, t, 0, 0, cv::INTER_LINEAR_EXACT);
    return;
  }
  const Eje ejex = eje(img.cols, t.width), ejey = eje(img.rows, t.height);
  Horizontal h;
  h.bytes.resize(static_cast<std::size_t>(t.width));
  h.pesos.resize(h.bytes.size());
  h.seguras = t.width;
  for (int x = 0; x < t.width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x);
    h.bytes[i] = 3 * ejex.desde[i];
    const std::uint16_t a = ejex.w0[i], b = ejex.w1[i];
    h.pesos[i] = {{a, a, a, b, b, b, 0, 0}};
    if (h.bytes[i] + 8 > 3 * img.cols) h.seguras = std::min(h.seguras, x);
  }
  const Grupos gs = permutaciones && hay_avx512vbmi() ? grupos(h, t.width, 3 * img.cols) : Grupos{};
  dst.create(t, CV_8UC3);
  // The two source rows' sums the last output row used, by row; each row made once, in order.
  const std::size_t ancho = static_cast<std::size_t>(t.width) * 3;
  std::vector<std::uint16_t> sumas[2] = {std::vector<std::uint16_t>(ancho + 32), std::vector<std::uint16_t>(ancho + 32)};
  int fila_de[2] = {-1, -1};
  const auto sumas_de = [&](int r) -> const std::uint16_t* {
    for (int k = 0; k < 2; ++k)
      if (fila_de[k] == r) return sumas[k].data();
    // A new row goes to the slot that does not hold the row above it, the first of its pair.
    const int k = fila_de[0] == r - 1 ? 1 : 0;
    if (gs.g.empty())
      fila_horizontal(h, img.ptr<std::uint8_t>(r), t.width, sumas[k].data());
    else
      fila_grupos(gs, img.ptr<std::uint8_t>(r), sumas[k].data());
    fila_de[k] = r;
    return sumas[k].data();
  };
  for (int y = 0; y < t.height; ++y) {
    const std::size_t i = static_cast<std::size_t>(y);
    const int r = ejey.desde[i];
    const std::uint16_t* a = sumas_de(r);
    const std::uint16_t* b = sumas_de(r + 1);
    fila_vertical(a, b, static_cast<int>(ancho), ejey.w0[i], ejey.w1[i], dst.ptr<std::uint8_t>(y));
  }
}

}  // namespace ostrival
