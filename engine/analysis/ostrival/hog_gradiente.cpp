#include "ostrival/hog_gradiente.h"
#include "ostrival/hog_procesador.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostrival {
namespace {

// OpenCV's polar conversion takes a row in blocks of this many values, each in vectors of eight,
// two at a time; a block shorter than two vectors, or a row's last block, may take its scalar path.
constexpr int BLOQUE_POLAR = 1024;
constexpr int MINIMO_POLAR = 16;

// The arc tangent's polynomial in degrees, and its other constants, as OpenCV rounds them.
const float P1 = 0.9997878412794807f * static_cast<float>(180 / CV_PI);
const float P3 = -0.3258083974640975f * static_cast<float>(180 / CV_PI);
const float P5 = 0.1555786518463281f * static_cast<float>(180 / CV_PI);
const float P7 = -0.04432655554792128f * static_cast<float>(180 / CV_PI);
const float EPS = static_cast<float>(DBL_EPSILON);
const float A_RADIANES = static_cast<float>(CV_PI / 180);

#define EN_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline

EN_AVX2 __m256 resta8(const float* a, const float* b) { return _mm256_sub_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)); }

// The channel whose magnitude is largest, as OpenCV chooses it eight columns at a time: the third
// unless the second is as large, then the first unless one of the others is larger.
EN_AVX2 void elegir8(const __m256 (&gx)[3], const __m256 (&gy)[3], __m256& dx, __m256& dy) {
  __m256 m[3];
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) m[k] = _mm256_add_ps(_mm256_mul_ps(gx[k], gx[k]), _mm256_mul_ps(gy[k], gy[k]));
  __m256 mascara = _mm256_cmp_ps(m[2], m[1], _CMP_GT_OQ);
  const __m256 sx = _mm256_blendv_ps(gx[1], gx[2], mascara), sy = _mm256_blendv_ps(gy[1], gy[2], mascara);
  mascara = _mm256_cmp_ps(_mm256_max_ps(m[2], m[1]), m[0], _CMP_GT_OQ);
  dx = _mm256_blendv_ps(gx[0], sx, mascara);
  dy = _mm256_blendv_ps(gy[0], sy, mascara);
}

// The polar conversion and the bins, as OpenCV makes them, each in its own pass over a row so
// that the passes' short chains of operations overlap from one vector to the next.
EN_AVX2 __m256 magnitud8(__m256 x, __m256 y) { return _mm256_sqrt_ps(_mm256_fmadd_ps(x, x, _mm256_mul_ps(y, y))); }

EN_AVX2 __m256 angulo8(__m256 x, __m256 y) {
  const __m256 sin_signo = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), cero = _mm256_setzero_ps();
  const __m256 ax = _mm256_and_ps(x, sin_signo), ay = _mm256_and_ps(y, sin_signo);
  const __m256 c = _mm256_div_ps(_mm256_min_ps(ax, ay), _mm256_add_ps(_mm256_max_ps(ax, ay), _mm256_set1_ps(EPS)));
  const __m256 cc = _mm256_mul_ps(c, c);
  __m256 a = _mm256_fmadd_ps(cc, _mm256_set1_ps(P7), _mm256_set1_ps(P5));
  a = _mm256_fmadd_ps(a, cc, _mm256_set1_ps(P3));
  a = _mm256_mul_ps(_mm256_fmadd_ps(a, cc, _mm256_set1_ps(P1)), c);
  a = _mm256_blendv_ps(_mm256_sub_ps(_mm256_set1_ps(90.f), a), a, _mm256_cmp_ps(ax, ay, _CMP_GE_OQ));
  a = _mm256_blendv_ps(a, _mm256_sub_ps(_mm256_set1_ps(180.f), a), _mm256_cmp_ps(x, cero, _CMP_LT_OQ));
  a = _mm256_blendv_ps(a, _mm256_sub_ps(_mm256_set1_ps(360.f), a), _mm256_cmp_ps(y, cero, _CMP_LT_OQ));
  return _mm256_mul_ps(a, _mm256_set1_ps(A_RADIANES));
}

EN_AVX2 void bins8(__m256 magnitud, __m256 angulo, float escala_angulo, int bins, float* a0, float* a1, int* h0) {
  __m256 t = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(escala_angulo), angulo), _mm256_set1_ps(0.5f));
  const __m256i h = _mm256_cvttps_epi32(_mm256_floor_ps(t));
  t = _mm256_sub_ps(t, _mm256_cvtepi32_ps(h));
  _mm256_storeu_ps(a0, _mm256_mul_ps(magnitud, _mm256_sub_ps(_mm256_set1_ps(1.f), t)));
  _mm256_storeu_ps(a1, _mm256_mul_ps(magnitud, t));
  const __m256i n = _mm256_set1_epi32(bins);
  const __m256i abajo = _mm256_and_si256(_mm256_srai_epi32(h, 31), n);
  const __m256i arriba = _mm256_andnot_si256(_mm256_cmpgt_epi32(n, h), n);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(h0), _mm256_sub_epi32(_mm256_add_epi32(h, abajo), arriba));
}

// The tabulated rows above (`p`), at (`c`) and below (`n`) a padded row, by channel: the row by
// column phase, eight values of a phase at a time (see GradienteHog::fila), through `dx` and `dy`
// (the chosen derivatives) and `mag` and `ang`, each of 8 * fases + 8 values. The last vector of
// a phase runs into the next phase, which is made after it, or into the scratch past the last.
__attribute__((target("avx2,fma"))) void fila_avx2(const float* const* p, const float* const* c,
                                                   const float* const* n, std::size_t paso, std::size_t fases,
                                                   int ancho, float escala_angulo, int bins, float* dx, float* dy,
                                                   float* mag, float* ang, float* a0, float* a1, int* h0) {
  const __m256i carril = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56), fin = _mm256_set1_epi32(ancho);
  const float *p0 = p[0], *p1 = p[1], *p2 = p[2], *c0 = c[0], *c1 = c[1], *c2 = c[2], *n0 = n[0], *n1 = n[1],
              *n2 = n[2];
  for (int f = 0; f < 8; ++f) {
    // Where the columns to the right, to the left and the column itself start, in the tables.
    const std::size_t der = f < 7 ? (f + 1) * paso + 1 : 2, izq = f > 0 ? (f - 1) * paso + 1 : 7 * paso;
    const std::size_t med = f * paso + 1, salida = f * fases;
    for (std::size_t m = 0; m < fases; m += 8) {
      const std::size_t d = der + m, i = izq + m, e = med + m;
      const __m256 dxs[3] = {resta8(c0 + d, c0 + i), resta8(c1 + d, c1 + i), resta8(c2 + d, c2 + i)};
      const __m256 dys[3] = {resta8(n0 + e, p0 + e), resta8(n1 + e, p1 + e), resta8(n2 + e, p2 + e)};
      __m256 x, y;
      elegir8(dxs, dys, x, y);
      // Columns past the row's end: no gradient.
      const __m256i columna = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(8 * m) + f), carril);
      const __m256 dentro = _mm256_castsi256_ps(_mm256_cmpgt_epi32(fin, columna));
      _mm256_storeu_ps(dx + salida + m, _mm256_and_ps(x, dentro));
      _mm256_storeu_ps(dy + salida + m, _mm256_and_ps(y, dentro));
    }
  }
  const std::size_t todo = 8 * fases;
  for (std::size_t i = 0; i < todo; i += 8)
    _mm256_storeu_ps(mag + i, magnitud8(_mm256_loadu_ps(dx + i), _mm256_loadu_ps(dy + i)));
  for (std::size_t i = 0; i < todo; i += 8)
    _mm256_storeu_ps(ang + i, angulo8(_mm256_loadu_ps(dx + i), _mm256_loadu_ps(dy + i)));
  for (std::size_t i = 0; i < todo; i += 8)
    bins8(_mm256_loadu_ps(mag + i), _mm256_loadu_ps(ang + i), escala_angulo, bins, a0 + i, a1 + i, h0 + i);
}

// One column's shares and first bin from its derivatives, by the same operations.
__attribute__((target("avx2,fma"))) void polar1(float x, float y, float escala_angulo, int bins, float* a0, float* a1,
                                                int* h0) {
  alignas(32) float f0[8], f1[8];
  alignas(32) int b[8];
  const __m256 vx = _mm256_set1_ps(x), vy = _mm256_set1_ps(y);
  bins8(magnitud8(vx, vy), angulo8(vx, vy), escala_angulo, bins, f0, f1, b);
  *a0 = f0[0], *a1 = f1[0], *h0 = b[0];
}

#undef EN_AVX2

// Where one channel's 64 bytes of 64 side-by-side pixels go: byte 16 L + 4 r + t is column
// 8 j + f, f = 2 r + L / 2 and j = 4 (L % 2) + t, so that the floats the byte interleaves make of
// 128-bit lane L come out as phase 2 r (j = 0 .. 7) and then phase 2 r + 1. From the first two
// thirds of the pixels' bytes (`bajo`) or the last (`alto`, the lanes of `de_alto`).
struct IndicesCanal {
  unsigned char bajo[64], alto[64];
  std::uint64_t de_alto = 0;
};

const IndicesCanal* indices_canales() {
  static const auto* r = [] {
    auto* c = new IndicesCanal[3];
    for (int k = 0; k < 3; ++k)
      for (int p = 0; p < 64; ++p) {
        const int l = p / 16, r4 = p % 16 / 4, t = p % 4;
        const int f = 2 * r4 + l / 2, j = 4 * (l % 2) + t, byte = 3 * (8 * j + f) + k;
        c[k].bajo[p] = static_cast<unsigned char>(byte < 128 ? byte : 0);
        c[k].alto[p] = static_cast<unsigned char>(byte < 128 ? 0 : byte - 128);
        if (byte >= 128) c[k].de_alto |= std::uint64_t{1} << p;
      }
    return c;
  }();
  return r;
}

// `n` blocks of 64 side-by-side pixels, each read from its own place, through the table of
// `planos` (four planes of 256 bytes), into the channels `c` by phase from column 0: each
// channel's bytes gathered in the order above, each byte looked up in the four planes (two
// 128-byte permutations a plane, the byte's top bit choosing), and the planes interleaved into
// floats.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // the upper half's extraction, in GCC's header
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void tabular64(const unsigned char* const* bloques, int n,
                                                                     const unsigned char* planos, std::size_t paso,
                                                                     float* const* c) {
  __m512i t[4][4];
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b)
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) t[b][q] = _mm512_loadu_si512(planos + 256 * b + 64 * q);
  const IndicesCanal* ind = indices_canales();
  for (int g = 0; g < n; ++g) {
    const unsigned char* s = bloques[g];
    const __m512i s0 = _mm512_loadu_si512(s), s1 = _mm512_loadu_si512(s + 64), s2 = _mm512_loadu_si512(s + 128);
    const std::size_t m = 8 * static_cast<std::size_t>(g) + 1;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      __m512i v = _mm512_permutex2var_epi8(s0, _mm512_loadu_si512(ind[k].bajo), s1);
      v = _mm512_mask_permutexvar_epi8(v, ind[k].de_alto, _mm512_loadu_si512(ind[k].alto), s2);
      const __mmask64 arriba = _mm512_movepi8_mask(v);
      const auto plano = [&](int b) __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) {
        return _mm512_mask_blend_epi8(arriba, _mm512_permutex2var_epi8(t[b][0], v, t[b][1]),
                                      _mm512_permutex2var_epi8(t[b][2], v, t[b][3]));
      };
      const __m512i p0 = plano(0), p1 = plano(1), p2 = plano(2), p3 = plano(3);
      const __m512i w01b = _mm512_unpacklo_epi8(p0, p1), w01a = _mm512_unpackhi_epi8(p0, p1);
      const __m512i w23b = _mm512_unpacklo_epi8(p2, p3), w23a = _mm512_unpackhi_epi8(p2, p3);
      float* d = c[k] + m;
      // The low eight lanes of each to phase 2 q, the high eight to the next phase.
      const auto poner = [&](int q, __m512i r) __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) {
        float* e = d + static_cast<std::size_t>(2 * q) * paso;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e), _mm512_castsi512_si256(r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + paso), _mm512_extracti64x4_epi64(r, 1));
      };
      poner(0, _mm512_unpacklo_epi16(w01b, w23b));
      poner(1, _mm512_unpackhi_epi16(w01b, w23b));
      poner(2, _mm512_unpacklo_epi16(w01a, w23a));
      poner(3, _mm512_unpackhi_epi16(w01a, w23a));
    }
  }
}
#pragma GCC diagnostic pop

}  // namespace

bool GradienteHog::disponible(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size relleno) {
  const int ancho = img.cols + 2 * relleno.width;
  return img.type() == CV_8UC3 && !img.empty() && ancho >= MINIMO_POLAR && ancho <= BLOQUE_POLAR &&
         hog.nbins > 0 && hog.nbins < 256 && cv::checkHardwareSupport(CV_CPU_AVX2) &&
         cv::checkHardwareSupport(CV_CPU_FMA3);
}

GradienteHog::GradienteHog(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size relleno, std::size_t fases,
                           bool bytes_en_vectores)
    : img_(img), ancho_(img.cols + 2 * relleno.width), relleno_y_(relleno.height), fases_(fases),
      paso_((fases + 7) / 8 * 8 + 16),
      escala_angulo_(hog.signedGradient ? static_cast<float>(hog.nbins / (2.0 * CV_PI))
                                        : static_cast<float>(hog.nbins / CV_PI)),
      bins_(hog.nbins) {
  CV_Assert(fases_ * 8 >= static_cast<std::size_t>(ancho_));
  img.locateROI(entera_, desde_);
  for (int i = 0; i < 256; ++i) tabla_[i] = hog.gammaCorrection ? std::sqrt(static_cast<float>(i)) : static_cast<float>(i);
  xmap_.resize(static_cast<std::size_t>(ancho_) + 2);
  for (int x = -1; x <= ancho_; ++x)
    xmap_[static_cast<std::size_t>(x + 1)] =
        3 * (cv::borderInterpolate(x - relleno.width + desde_.x, entera_.width, cv::BORDER_REFLECT_101) - desde_.x);
  for (int x = 0; x + 8 <= ancho_; x += 8) {
    const int* mapa = xmap_.data() + x + 1;
    bool seguidas = true;
    for (int f = 1; f < 8; ++f) seguidas = seguidas && mapa[f] == mapa[0] + 3 * f;
    seguidas_.push_back(seguidas);
  }
  if (bytes_en_vectores && hay_avx512vbmi()) {
    planos_.resize(4 * 256);
    for (int i = 0; i < 256; ++i) {
      unsigned char b[4];
      std::memcpy(b, &tabla_[i], sizeof b);
      for (int k = 0; k < 4; ++k) planos_[static_cast<std::size_t>(256 * k + i)] = b[k];
    }
    // Columns 0 to the width (the one past the last included), in whole blocks of 64. A block whose
    // pixels lie side by side in the picture's row is read there; the others (those with the
    // reflected borders and the last) are copied into a block of their own in runs of pixels side
    // by side, a reflected border being a run of one pixel each, and their columns past the width
    // stay zeros (which the table gives zeros for).
    const int bloques = (ancho_ + 1 + 63) / 64;
    copias_.assign(static_cast<std::size_t>(192 * bloques), 0);
    for (int g = 0; g < bloques; ++g) {
      const int x0 = 64 * g;
      const int* mapa = xmap_.data() + x0 + 1;
      bool seguidas = x0 + 63 <= ancho_;
      for (int f = 1; seguidas && f < 64; ++f) seguidas = mapa[f] == mapa[0] + 3 * f;
      en_fila_.push_back(seguidas ? mapa[0] : COPIADO);
      for (int x = x0; !seguidas && x <= std::min(x0 + 63, ancho_); ++x) {
        const int fuente = xmap_[static_cast<std::size_t>(x + 1)];
        if (x > x0 && tramos_.back().fuente + tramos_.back().bytes == fuente)
          tramos_.back().bytes += 3;
        else
          tramos_.push_back({3 * x, fuente, 3});
      }
    }
    fuentes_.resize(en_fila_.size());
  }
  for (Filas& f : cache_)
    for (auto& c : f.c) c.assign(8 * paso_, 0.f);
  for (auto* v : {&dx_, &dy_, &mag_, &ang_}) v->assign(8 * fases_ + 8, 0.f);
}

const GradienteHog::Filas& GradienteHog::tabulada(int r) {
  ++reloj_;
  Filas* libre = &cache_[0];
  for (Filas& f : cache_) {
    if (f.uso >= 0 && f.fila == r) {
      f.uso = reloj_;
      return f;
    }
    if (f.uso < libre->uso) libre = &f;
  }
  libre->fila = r;
  libre->uso = reloj_;
  const unsigned char* fila = img_.data + static_cast<std::ptrdiff_t>(img_.step) * r;
  float* c0 = libre->c[0].data();
  float* c1 = libre->c[1].data();
  float* c2 = libre->c[2].data();
  const auto poner = [&](int x) {
    const unsigned char* q = fila + xmap_[static_cast<std::size_t>(x + 1)];
    const std::size_t d = en_tabla(x);
    c0[d] = tabla_[q[0]];
    c1[d] = tabla_[q[1]];
    c2[d] = tabla_[q[2]];
  };
  if (!planos_.empty()) {
    // The padded row's pixels side by side, 64 at a time by permutations, and the one before it.
    for (const Tramo& t : tramos_) {
      const unsigned char* q = fila + t.fuente;
      unsigned char* d = copias_.data() + t.destino;
      if (t.bytes == 3)
        d[0] = q[0], d[1] = q[1], d[2] = q[2];
      else
        std::memcpy(d, q, static_cast<std::size_t>(t.bytes));
    }
    for (std::size_t g = 0; g < en_fila_.size(); ++g)
      fuentes_[g] = en_fila_[g] != COPIADO ? fila + en_fila_[g] : copias_.data() + 192 * g;
    float* const canales[3] = {c0, c1, c2};
    tabular64(fuentes_.data(), static_cast<int>(fuentes_.size()), planos_.data(), paso_, canales);
    poner(-1);
    return *libre;
  }
  // Eight columns at a time, one to each phase (eight pixels side by side as their 24 bytes in
  // three reads), then the last ones and the two outside the row.
  const int enteras = ancho_ / 8 * 8;
  for (int x = 0; x < enteras; x += 8) {
    if (!seguidas_[static_cast<std::size_t>(x >> 3)]) {
      for (int f = 0; f < 8; ++f) poner(x + f);
      continue;
    }
    const std::size_t m = static_cast<std::size_t>(x >> 3) + 1;
    std::uint64_t b[3];
    std::memcpy(b, fila + xmap_[static_cast<std::size_t>(x + 1)], sizeof b);
#pragma GCC unroll 8
    for (int f = 0; f < 8; ++f) {
      const std::size_t d = static_cast<std::size_t>(f) * paso_ + m;
      const auto byte = [&](int i) { return static_cast<unsigned>(b[i / 8] >> (8 * (i % 8))) & 0xff; };
      c0[d] = tabla_[byte(3 * f)];
      c1[d] = tabla_[byte(3 * f + 1)];
      c2[d] = tabla_[byte(3 * f + 2)];
    }
  }
  for (int x = enteras; x <= ancho_; ++x) poner(x);
  poner(-1);
  return *libre;
}

void GradienteHog::fila(int y, float* a0, float* a1, int* h0) {
  const auto fila_de = [&](int v) {
    return cv::borderInterpolate(v - relleno_y_ + desde_.y, entera_.height, cv::BORDER_REFLECT_101) - desde_.y;
  };
  // No row asked for here leaves the cache before the last is tabulated: four rows, three asked.
  const Filas& fp = tabulada(fila_de(y - 1));
  const Filas& fc = tabulada(fila_de(y));
  const Filas& fn = tabulada(fila_de(y + 1));
  const float* p[3] = {fp.c[0].data(), fp.c[1].data(), fp.c[2].data()};
  const float* c[3] = {fc.c[0].data(), fc.c[1].data(), fc.c[2].data()};
  const float* n[3] = {fn.c[0].data(), fn.c[1].data(), fn.c[2].data()};
  fila_avx2(p, c, n, paso_, fases_, ancho_, escala_angulo_, bins_, dx_.data(), dy_.data(), mag_.data(), ang_.data(),
            a0, a1, h0);
  // OpenCV chooses the channel four columns at a time up to the last whole four, and the last
  // columns one by one, where ties go the other way: those columns are made again where it matters.
  const auto en = [&](const float* t, int x) { return t[en_tabla(x)]; };
  for (int x = ancho_ / 4 * 4; x < ancho_; ++x) {
    float gx[3], gy[3], m[3];
    for (int k = 0; k < 3; ++k) {
      gx[k] = en(c[k], x + 1) - en(c[k], x - 1);
      gy[k] = en(n[k], x) - en(p[k], x);
      m[k] = gx[k] * gx[k] + gy[k] * gy[k];
    }
    int uno = 2;
    if (m[uno] < m[1]) uno = 1;
    if (m[uno] < m[0]) uno = 0;
    int ocho = m[2] > m[1] ? 2 : 1;
    if (!(std::max(m[2], m[1]) > m[0])) ocho = 0;
    if (gx[uno] == gx[ocho] && gy[uno] == gy[ocho]) continue;
    const std::size_t d = static_cast<std::size_t>(x & 7) * fases_ + static_cast<std::size_t>(x >> 3);
    polar1(gx[uno], gy[uno], escala_angulo_, bins_, a0 + d, a1 + d, h0 + d);
  }
}

}  // namespace ostrival
