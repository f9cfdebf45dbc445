#include "ostrival/hog_ventanas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <optional>

#include <immintrin.h>

#include "ostrival/hog_gradiente.h"
#include "ostrival/hog_procesador.h"

namespace ostrival {
namespace {

// `v` rounded up to a multiple of the power of two `a`, with the same bit arithmetic as OpenCV's
// padding alignment.
int alinear(int v, int a) {
  const std::size_t z = static_cast<std::size_t>(std::max(v, 0));
  return static_cast<int>((z + static_cast<std::size_t>(a) - 1) & (0 - static_cast<std::size_t>(a)));
}

// How each pixel of a block adds to its cells: gradient and angle offsets from the block's corner,
// up to four cells with their weights, and the pixel's Gaussian weight. Pixels touching one
// cell come first, then two, then four, each group column by column: the order in which OpenCV
// adds them, which fixes every float sum.
struct Pixel {
  std::size_t grad = 0, angulo = 0;
  int fila = 0, columna = 0;  // the pixel's place in the block
  int celda[4] = {0, 0, 0, 0};
  float peso[4] = {0, 0, 0, 0};  // the cell's weight times the pixel's, as OpenCV multiplies them
};
struct TablaBloque {
  std::vector<Pixel> pixeles;
  int una = 0, dos = 0;  // ends of the one-cell and two-cell groups
};

TablaBloque tabla_bloque(const cv::HOGDescriptor& hog, int columnas_grad, int columnas_angulo) {
  const cv::Size bloque = hog.blockSize, celda = hog.cellSize;
  const int nbins = hog.nbins;
  const cv::Size celdas(bloque.width / celda.width, bloque.height / celda.height);
  const float sigma = static_cast<float>(hog.getWinSigma());
  const float escala = 1.f / (sigma * sigma * 2);
  std::vector<float> di(static_cast<std::size_t>(bloque.height)), dj(static_cast<std::size_t>(bloque.width));
  const float bh = bloque.height * 0.5f, bw = bloque.width * 0.5f;
  for (int i = 0; i < bloque.height; ++i) di[i] = (static_cast<float>(i) - bh) * (static_cast<float>(i) - bh);
  for (int j = 0; j < bloque.width; ++j) dj[j] = (static_cast<float>(j) - bw) * (static_cast<float>(j) - bw);

  std::vector<Pixel> grupos[3];
  for (int j = 0; j < bloque.width; ++j)
    for (int i = 0; i < bloque.height; ++i) {
      Pixel d;
      float cx = (j + 0.5f) / celda.width - 0.5f, cy = (i + 0.5f) / celda.height - 0.5f;
      const int x0 = cvFloor(cx), y0 = cvFloor(cy);
      int x1 = x0 + 1, y1 = y0 + 1;
      cx -= x0;
      cy -= y0;
      const bool xs = static_cast<unsigned>(x0) < static_cast<unsigned>(celdas.width) &&
                      static_cast<unsigned>(x1) < static_cast<unsigned>(celdas.width);
      const bool ys = static_cast<unsigned>(y0) < static_cast<unsigned>(celdas.height) &&
                      static_cast<unsigned>(y1) < static_cast<unsigned>(celdas.height);
      auto ofs = [&](int x, int y) { return (x * celdas.height + y) * nbins; };
      int grupo;
      if (xs && ys) {
        grupo = 2;
        d.celda[0] = ofs(x0, y0), d.peso[0] = (1.f - cx) * (1.f - cy);
        d.celda[1] = ofs(x1, y0), d.peso[1] = cx * (1.f - cy);
        d.celda[2] = ofs(x0, y1), d.peso[2] = (1.f - cx) * cy;
        d.celda[3] = ofs(x1, y1), d.peso[3] = cx * cy;
      } else if (xs) {
        grupo = 1;
        if (static_cast<unsigned>(y0) < static_cast<unsigned>(celdas.height)) y1 = y0, cy = 1.f - cy;
        d.celda[0] = ofs(x0, y1), d.peso[0] = (1.f - cx) * cy;
        d.celda[1] = ofs(x1, y1), d.peso[1] = cx * cy;
      } else {
        if (static_cast<unsigned>(x0) < static_cast<unsigned>(celdas.width)) x1 = x0, cx = 1.f - cx;
        if (ys) {
          grupo = 1;
          d.celda[0] = ofs(x1, y0), d.peso[0] = cx * (1.f - cy);
          d.celda[1] = ofs(x1, y1), d.peso[1] = cx * cy;
        } else {
          grupo = 0;
          if (static_cast<unsigned>(y0) < static_cast<unsigned>(celdas.height)) y1 = y0, cy = 1.f - cy;
          d.celda[0] = ofs(x1, y1), d.peso[0] = cx * cy;
        }
      }
      d.fila = i;
      d.columna = j;
      d.grad = (static_cast<std::size_t>(columnas_grad) * i + j) * 2;
      d.angulo = (static_cast<std::size_t>(columnas_angulo) * i + j) * 2;
      const float gauss = std::exp(-(di[i] + dj[j]) * escala);
      for (float& w : d.peso) w = gauss * w;
      grupos[grupo].push_back(d);
    }
  TablaBloque t;
  for (const auto& g : grupos) t.pixeles.insert(t.pixeles.end(), g.begin(), g.end());
  t.una = static_cast<int>(grupos[0].size());
  t.dos = t.una + static_cast<int>(grupos[1].size());
  return t;
}

// A pixel's share to `celdas` cells of the histogram `h`: both bins of each cell read before
// either is written, cell by cell.
template <int celdas>
inline void sumar_pixel(float* h, const Pixel& p, const float* a, const unsigned char* q) {
  const int h0 = q[0], h1 = q[1];
  for (int c = 0; c < celdas; ++c) {
    const float w = p.peso[c];
    float* hist = h + p.celda[c];
    const float t0 = hist[h0] + a[0] * w;
    const float t1 = hist[h1] + a[1] * w;
    hist[h0] = t0;
    hist[h1] = t1;
  }
}

// Four float lanes of squares summed across `h`, the lanes added in pairs, the tail one by one.
inline float suma_cuadrados(const float* h, int n) {
  float p[4] = {h[0] * h[0], h[1] * h[1], h[2] * h[2], h[3] * h[3]};
  int i = 4;
  for (; i <= n - 4; i += 4)
    for (int l = 0; l < 4; ++l) p[l] += h[i + l] * h[i + l];
  float s = (p[0] + p[1]) + (p[2] + p[3]);
  for (; i < n; ++i) s += h[i] * h[i];
  return s;
}

// L2-Hys: scaled by the norm, clipped at `umbral`, scaled by the new norm.
void normalizar(float* h, int n, float umbral) {
  float escala = 1.f / (std::sqrt(suma_cuadrados(h, n)) + static_cast<float>(static_cast<std::size_t>(n)) * 0.1f);
  for (int i = 0; i < n; ++i) h[i] = std::min(h[i] * escala, umbral);
  escala = 1.f / (std::sqrt(suma_cuadrados(h, n)) + 1e-3f);
  for (int i = 0; i < n; ++i) h[i] *= escala;
}

typedef float Flotantes8 __attribute__((vector_size(32)));
typedef int Enteros8 __attribute__((vector_size(32)));
typedef int Indices __attribute__((vector_size(32)));  // lanes picked from two vectors of eight

// Inlined into each build of the scans below, never called across the vector ABI's boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
inline Flotantes8 cargar8(const float* p) {
  Flotantes8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Enteros8 cargar8(const int* p) {
  Enteros8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One pixel's share to one cell of its block: the pixel's row in the block, its column as a
// phase and a number of whole block strides, and the cell's weight for it.
struct Aporte {
  int fila, fase, salto;
  float peso;
};

// The bins a histogram must have for the blocks to be made in lanes.
constexpr int BINS_CARRILES = 9;

// One cell of eight neighbouring blocks, one block per lane, its nine bins kept in registers while
// the cell's pixels are added in OpenCV's order. The gradient rows are laid out by column phase
// (column s * m + f of a row at f * fases + m, s the block stride), so the same pixel of eight
// neighbouring blocks is eight neighbouring values. A pixel's second bin is always the one after
// its first (nine wrapping to zero), so bin b takes the first share where the first bin is b and
// the second where it is b - 1: one comparison a bin. A lane whose pixel falls in neither bin of
// a register adds zero to it, which changes no sum (every share is zero or positive); so each bin
// is the scalar histogram's, bit for bit. Bin b of the eight blocks goes to d[b * paso] .. + 7.
__attribute__((target_clones("avx2", "default"))) void celda_en_carriles(
    const Aporte* aportes, std::size_t cuantos, const float* const* a0, const float* const* a1, const int* const* h0,
    std::size_t fases, int x, float* d, std::size_t paso) {
  Flotantes8 acc[BINS_CARRILES] = {};
  const Flotantes8 cero = {};
  for (std::size_t e = 0; e < cuantos; ++e) {
    const Aporte& p = aportes[e];
    const std::size_t k = static_cast<std::size_t>(p.fase) * fases + static_cast<std::size_t>(x + p.salto);
    const Flotantes8 p0 = cargar8(a0[p.fila] + k) * p.peso, p1 = cargar8(a1[p.fila] + k) * p.peso;
    const Enteros8 b0 = cargar8(h0[p.fila] + k);
    Enteros8 es[BINS_CARRILES];
#pragma GCC unroll 16
    for (int b = 0; b < BINS_CARRILES; ++b) es[b] = b0 == b;
#pragma GCC unroll 16
    for (int b = 0; b < BINS_CARRILES; ++b)
      acc[b] += es[b] ? p0 : (es[(b + BINS_CARRILES - 1) % BINS_CARRILES] ? p1 : cero);
  }
  for (int b = 0; b < BINS_CARRILES; ++b) std::memcpy(d + b * paso, &acc[b], sizeof acc[b]);
}

// celda_en_carriles with the AVX-512 mask registers on eight lanes: one comparison a bin gives the
// lanes of that first bin, which add the first share to the bin and the second to the next one,
// each addition only in its lanes. Every lane still adds to a bin at most one share of a pixel, in
// the same order: the same sums, bit for bit.
__attribute__((target("avx512f,avx512vl"))) void celda_con_mascaras(const Aporte* aportes, std::size_t cuantos,
                                                                  const float* const* a0, const float* const* a1,
                                                                  const int* const* h0, std::size_t fases, int x,
                                                                  float* d, std::size_t paso) {
  __m256 acc[BINS_CARRILES];
  for (__m256& a : acc) a = _mm256_setzero_ps();
  for (std::size_t e = 0; e < cuantos; ++e) {
    const Aporte& p = aportes[e];
    const std::size_t k = static_cast<std::size_t>(p.fase) * fases + static_cast<std::size_t>(x + p.salto);
    const __m256 w = _mm256_set1_ps(p.peso);
    const __m256 p0 = _mm256_mul_ps(_mm256_loadu_ps(a0[p.fila] + k), w);
    const __m256 p1 = _mm256_mul_ps(_mm256_loadu_ps(a1[p.fila] + k), w);
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0[p.fila] + k));
#pragma GCC unroll 16
    for (int b = 0; b < BINS_CARRILES; ++b) {
      const __mmask8 m = _mm256_cmpeq_epi32_mask(b0, _mm256_set1_epi32(b));
      const int sig = (b + 1) % BINS_CARRILES;
      acc[b] = _mm256_mask_add_ps(acc[b], m, acc[b], p0);
      acc[sig] = _mm256_mask_add_ps(acc[sig], m, acc[sig], p1);
    }
  }
  for (int b = 0; b < BINS_CARRILES; ++b) _mm256_storeu_ps(d + b * paso, acc[b]);
}

// `normalizar` of eight blocks side by side, entry k of each at d[k * paso] .. + 7: the same float
// operations in each lane.
__attribute__((target_clones("avx2", "default"))) void normalizar8(float* d, std::size_t paso, int n, float umbral) {
  auto cuadrados = [&] {
    Flotantes8 p[4];
    for (int l = 0; l < 4; ++l) {
      const Flotantes8 h = cargar8(d + l * paso);
      p[l] = h * h;
    }
    int i = 4;
    for (; i <= n - 4; i += 4)
      for (int l = 0; l < 4; ++l) {
        const Flotantes8 h = cargar8(d + (i + l) * paso);
        p[l] += h * h;
      }
    Flotantes8 s = (p[0] + p[1]) + (p[2] + p[3]);
    for (; i < n; ++i) {
      const Flotantes8 h = cargar8(d + i * paso);
      s += h * h;
    }
    for (int l = 0; l < 8; ++l) s[l] = std::sqrt(s[l]);
    return s;
  };
  Flotantes8 escala = 1.f / (cuadrados() + static_cast<float>(static_cast<std::size_t>(n)) * 0.1f);
  for (int k = 0; k < n; ++k) {
    Flotantes8 h = cargar8(d + k * paso) * escala;
    h = umbral < h ? Flotantes8{} + umbral : h;
    std::memcpy(d + k * paso, &h, sizeof h);
  }
  escala = 1.f / (cuadrados() + 1e-3f);
  for (int k = 0; k < n; ++k) {
    const Flotantes8 h = cargar8(d + k * paso) * escala;
    std::memcpy(d + k * paso, &h, sizeof h);
  }
}

// Eight vectors of eight as their transpose: lane i of r[f] becomes lane f of r[i].
template <typename V>
inline void transponer8(V (&r)[8]) {
  const Indices bajo = {0, 8, 1, 9, 4, 12, 5, 13}, alto = {2, 10, 3, 11, 6, 14, 7, 15};
  const Indices pares = {0, 1, 8, 9, 4, 5, 12, 13}, impares = {2, 3, 10, 11, 6, 7, 14, 15};
  const Indices mitad_baja = {0, 1, 2, 3, 8, 9, 10, 11}, mitad_alta = {4, 5, 6, 7, 12, 13, 14, 15};
  V t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shuffle(r[i], r[i + 1], bajo);
    t[i + 1] = __builtin_shuffle(r[i], r[i + 1], alto);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = __builtin_shuffle(t[i], t[i + 2], pares);
    u[i + 1] = __builtin_shuffle(t[i], t[i + 2], impares);
    u[i + 2] = __builtin_shuffle(t[i + 1], t[i + 3], pares);
    u[i + 3] = __builtin_shuffle(t[i + 1], t[i + 3], impares);
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = __builtin_shuffle(u[i], u[i + 4], mitad_baja);
    r[i + 4] = __builtin_shuffle(u[i], u[i + 4], mitad_alta);
  }
}

// Columns c .. c + 63 of one gradient row (`g` its magnitude pairs, `q` its bin pairs, of which
// the first bins are kept) by column phase at stride eight: phase f of column group m + r goes to
// f * fases + m + r, each of the three parts as an eight-by-eight transpose.
__attribute__((target_clones("avx2", "default"))) void por_fase8(const float* g, const unsigned char* q,
                                                                 std::size_t fases, std::size_t m, float* a0,
                                                                 float* a1, int* h0) {
  typedef unsigned short Pares8 __attribute__((vector_size(16)));
  const Indices pares = {0, 2, 4, 6, 8, 10, 12, 14}, impares = {1, 3, 5, 7, 9, 11, 13, 15};
  Flotantes8 m0[8], m1[8];
  Enteros8 b0[8];
  for (int r = 0; r < 8; ++r) {
    const Flotantes8 x = cargar8(g + 16 * r), y = cargar8(g + 16 * r + 8);
    m0[r] = __builtin_shuffle(x, y, pares);
    m1[r] = __builtin_shuffle(x, y, impares);
    // Each pixel's two bins as the low and high byte of one 16-bit value (little-endian).
    Pares8 z;
    std::memcpy(&z, q + 16 * r, sizeof z);
    b0[r] = __builtin_convertvector(z, Enteros8) & 0xff;
  }
  transponer8(m0);
  transponer8(m1);
  transponer8(b0);
  for (int f = 0; f < 8; ++f) {
    const std::size_t d = static_cast<std::size_t>(f) * fases + m;
    std::memcpy(a0 + d, &m0[f], sizeof m0[f]);
    std::memcpy(a1 + d, &m1[f], sizeof m1[f]);
    std::memcpy(h0 + d, &b0[f], sizeof b0[f]);
  }
}
#pragma GCC diagnostic pop

// The gradient rows a row of blocks reads, by column phase, made once each as the rows of blocks
// go down the picture: row by row where `GradienteHog` makes them, else by OpenCV a strip of rows
// at a time (it takes the picture's neighbours and borders from the whole picture, so each row is
// the whole picture's). Each row is laid out as soon as it is made, while it is still in the cache.
class FilasPorFase {
 public:
  // `carriles`: the block columns the rows must hold for eight-wide reads (every block column
  // rounded up to eight, plus the block's width in strides).
  FilasPorFase(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size relleno, std::size_t carriles)
      : hog_(hog), img_(img), relleno_(relleno), s_(hog.blockStride.width),
        columnas_(img.cols + 2 * relleno.width), alto_(img.rows + 2 * relleno.height),
        fases_(std::max(static_cast<std::size_t>((columnas_ + s_ - 1) / s_), carriles) + 1),
        anillo_(hog.blockSize.height + hog.blockStride.height), filas_(static_cast<std::size_t>(anillo_)) {
    if (s_ == 8 && GradienteHog::disponible(hog, img, relleno)) directo_.emplace(hog, img, relleno, fases_);
    // Eight more values for the scratch the rows made here end with.
    const std::size_t tam = fases_ * static_cast<std::size_t>(s_) + (directo_ ? 8 : 0);
    for (Fila& f : filas_) {
      f.a0.assign(tam, 0.f);
      f.a1.assign(tam, 0.f);
      f.h0.assign(tam, 0);
    }
  }
  std::size_t fases() const noexcept { return fases_; }
  // Rows y0 .. y0 + alto - 1 into a0, a1 and h0, each from the ring, laid out where not yet (rows
  // are asked for in order, each row of blocks overlapping the last by less than the ring).
  void filas(int y0, int alto, const float** a0, const float** a1, const int** h0) {
    for (; puesta_ < y0 + alto; ++puesta_) {
      if (directo_) {
        Fila& f = filas_[static_cast<std::size_t>(puesta_ % anillo_)];
        directo_->fila(puesta_, f.a0.data(), f.a1.data(), f.h0.data());
        continue;
      }
      if (puesta_ >= fin_) franja();
      poner(puesta_, puesta_ - inicio_);
    }
    for (int i = 0; i < alto; ++i) {
      const Fila& f = filas_[static_cast<std::size_t>((y0 + i) % anillo_)];
      a0[i] = f.a0.data(), a1[i] = f.a1.data(), h0[i] = f.h0.data();
    }
  }

 private:
  struct Fila {
    std::vector<float> a0, a1;
    std::vector<int> h0;  // first bins (the second is the next)
  };
  // OpenCV's gradient of the padded rows from `puesta_` on: their picture rows, with the padding
  // above or below that falls in the strip. The first strip ends below the top padding and no
  // strip starts in the bottom padding, so each holds a picture row.
  void franja() {
    inicio_ = puesta_;
    fin_ = std::min(inicio_ + std::max(FRANJA, relleno_.height + 1), alto_);
    if (fin_ > alto_ - relleno_.height - 1) fin_ = alto_;
    const int r0 = inicio_ - relleno_.height, r1 = fin_ - relleno_.height;
    const int a = std::max(r0, 0), b = std::min(r1, img_.rows);
    hog_.computeGradient(img_.rowRange(a, b), grad_, angulo_, cv::Size(relleno_.width, a - r0),
                         cv::Size(relleno_.width, r1 - b));
  }
  void poner(int y, int fila) {
    Fila& f = filas_[static_cast<std::size_t>(y % anillo_)];
    const float* g = grad_.ptr<float>(fila);
    const unsigned char* q = angulo_.ptr<unsigned char>(fila);
    // Strides of eight: 64 columns at a time as eight-by-eight transposes.
    const int hechas = s_ == 8 ? columnas_ / 64 * 64 : 0;
    for (int c = 0; c < hechas; c += 64)
      por_fase8(g + 2 * c, q + 2 * c, fases_, static_cast<std::size_t>(c / 8), f.a0.data(), f.a1.data(), f.h0.data());
    for (int fase = 0; fase < s_; ++fase) {
      std::size_t d = static_cast<std::size_t>(fase) * fases_ + static_cast<std::size_t>(hechas / s_);
      for (int c = hechas + fase; c < columnas_; c += s_, ++d) {
        f.a0[d] = g[2 * c], f.a1[d] = g[2 * c + 1];
        f.h0[d] = q[2 * c];
      }
    }
  }
  const cv::HOGDescriptor& hog_;
  const cv::Mat& img_;
  const cv::Size relleno_;
  const int s_, columnas_, alto_;
  const std::size_t fases_;
  const int anillo_;
  std::vector<Fila> filas_;
  static constexpr int FRANJA = 64;  // rows of a strip: its gradient stays in the cache
  cv::Mat grad_, angulo_;            // the strip last computed, padded rows inicio_ .. fin_ - 1
  int inicio_ = 0, fin_ = 0, puesta_ = 0;
  std::optional<GradienteHog> directo_;
};

// Every block histogram of `img` padded by `relleno` on each side, normalised, by histogram entry:
// entry k of the block in block row r and column c at t[(r * n + k) * paso + c]. With nine bins
// every block is made in lanes, eight at a time, cell by cell (lanes past the last block column
// fill columns of `t` the scan reads only for windows past the last, whose margins are never
// given); `paso` then holds every block column rounded up to eight. Otherwise from the whole
// picture's gradient, `G` blocks at a time in turn, pixel by pixel, so the histograms' chains of
// additions overlap. Each block adds its pixels in OpenCV's order either way.
void bloques_de(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size relleno, int fila, int filas, int n,
                float* t, std::size_t paso, bool con_mascaras) {
  const float umbral = static_cast<float>(hog.L2HysThreshold);
  const int bx = hog.blockStride.width, by = hog.blockStride.height, bh = hog.blockSize.height;
  if (hog.nbins == BINS_CARRILES) {
    const TablaBloque tabla = tabla_bloque(hog, 0, 0);
    std::vector<std::vector<Aporte>> aportes(static_cast<std::size_t>(n / hog.nbins));
    const int total = static_cast<int>(tabla.pixeles.size());
    for (int k = 0; k < total; ++k) {
      const Pixel& p = tabla.pixeles[k];
      for (int c = 0; c < (k < tabla.una ? 1 : k < tabla.dos ? 2 : 4); ++c)
        aportes[static_cast<std::size_t>(p.celda[c] / hog.nbins)].push_back(
            {p.fila, p.columna % bx, p.columna / bx, p.peso[c]});
    }
    const int en_carriles = (fila + 7) / 8 * 8;
    const bool mascaras = con_mascaras && hay_avx512vl();
    FilasPorFase fases(hog, img, relleno,
                       static_cast<std::size_t>(en_carriles + (hog.blockSize.width - 1) / bx + 1));
    std::vector<const float*> a0(static_cast<std::size_t>(bh)), a1(a0.size());
    std::vector<const int*> h0(a0.size());
    for (int y = 0; y < filas; ++y) {
      float* fila_t = t + static_cast<std::size_t>(y) * n * paso;
      fases.filas(y * by, bh, a0.data(), a1.data(), h0.data());
      for (int x = 0; x < en_carriles; x += 8) {
        for (std::size_t c = 0; c < aportes.size(); ++c)
          (mascaras ? celda_con_mascaras : celda_en_carriles)(aportes[c].data(), aportes[c].size(), a0.data(),
                                                              a1.data(), h0.data(), fases.fases(), x,
                                                              fila_t + c * BINS_CARRILES * paso + x, paso);
        normalizar8(fila_t + x, paso, n, umbral);
      }
    }
    return;
  }
  cv::Mat grad, angulo;
  hog.computeGradient(img, grad, angulo, relleno, relleno);
  const TablaBloque tabla = tabla_bloque(hog, grad.cols, angulo.cols);
  const int total = static_cast<int>(tabla.pixeles.size());
  std::vector<float> fila_h(static_cast<std::size_t>(fila) * n);
  constexpr int G = 4;
  for (int y = 0; y < filas; ++y) {
    float* fila_t = t + static_cast<std::size_t>(y) * n * paso;
    const float* g0 = grad.ptr<float>(y * by);
    const unsigned char* q0 = angulo.ptr<unsigned char>(y * by);
    std::fill(fila_h.begin(), fila_h.end(), 0.f);
    int x = 0;
    for (; x + G <= fila; x += G) {
      float* h = fila_h.data() + static_cast<std::size_t>(x) * n;
      const float* g = g0 + static_cast<std::size_t>(x) * bx * 2;
      const unsigned char* q = q0 + static_cast<std::size_t>(x) * bx * 2;
      const std::size_t dg = static_cast<std::size_t>(bx) * 2;
      int k = 0;
      for (; k < tabla.una; ++k) {
        const Pixel& p = tabla.pixeles[k];
        for (int b = 0; b < G; ++b) sumar_pixel<1>(h + b * n, p, g + b * dg + p.grad, q + b * dg + p.angulo);
      }
      for (; k < tabla.dos; ++k) {
        const Pixel& p = tabla.pixeles[k];
        for (int b = 0; b < G; ++b) sumar_pixel<2>(h + b * n, p, g + b * dg + p.grad, q + b * dg + p.angulo);
      }
      for (; k < total; ++k) {
        const Pixel& p = tabla.pixeles[k];
        for (int b = 0; b < G; ++b) sumar_pixel<4>(h + b * n, p, g + b * dg + p.grad, q + b * dg + p.angulo);
      }
    }
    for (; x < fila; ++x) {
      float* h = fila_h.data() + static_cast<std::size_t>(x) * n;
      const float* g = g0 + static_cast<std::size_t>(x) * bx * 2;
      const unsigned char* q = q0 + static_cast<std::size_t>(x) * bx * 2;
      int k = 0;
      for (; k < tabla.una; ++k) sumar_pixel<1>(h, tabla.pixeles[k], g + tabla.pixeles[k].grad, q + tabla.pixeles[k].angulo);
      for (; k < tabla.dos; ++k) sumar_pixel<2>(h, tabla.pixeles[k], g + tabla.pixeles[k].grad, q + tabla.pixeles[k].angulo);
      for (; k < total; ++k) sumar_pixel<4>(h, tabla.pixeles[k], g + tabla.pixeles[k].grad, q + tabla.pixeles[k].angulo);
    }
    for (x = 0; x < fila; ++x) {
      float* h = fila_h.data() + static_cast<std::size_t>(x) * n;
      normalizar(h, n, umbral);
      for (int k = 0; k < n; ++k) fila_t[k * paso + x] = h[k];
    }
  }
}

// Eight windows side by side, one per lane: the same float and double operations in each lane as
// in OpenCV's scan of one window, so every lane's margin is that window's, bit for bit.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double Dobles4 __attribute__((vector_size(32)));
typedef float Flotantes4 __attribute__((vector_size(16)));

// Lanes 0-3 and 4-7 of `a` in double.
inline void en_dobles(Flotantes8 a, Dobles4& bajo, Dobles4& alto) {
  bajo = __builtin_convertvector(__builtin_shufflevector(a, a, 0, 1, 2, 3), Dobles4);
  alto = __builtin_convertvector(__builtin_shufflevector(a, a, 4, 5, 6, 7), Dobles4);
}

// s[0..3] += bajo, s[4..7] += alto.
inline void sumar_dobles(double* s, Dobles4 bajo, Dobles4 alto) {
  Dobles4 s0, s1;
  std::memcpy(&s0, s, sizeof s0);
  std::memcpy(&s1, s + 4, sizeof s1);
  s0 += bajo;
  s1 += alto;
  std::memcpy(s, &s0, sizeof s0);
  std::memcpy(s + 4, &s1, sizeof s1);
}

// One block (c, r) of G groups of eight windows side by side, so that their chains of additions
// overlap: its sum for each window added to `d` (SUMAR) or stored there. `h0` is the block's first
// histogram entry for the first window; entry k lies `paso` floats after entry k - 1. Each block as
// OpenCV adds it: four float lanes of products across the histogram, the lanes added in pairs in
// float, the pairs in double, then the products past the last four one by one (stored sums have
// none: the histogram is a multiple of four).
template <int G, bool SUMAR>
__attribute__((always_inline)) inline void bloque_en_grupos(const float* h0, std::size_t paso, const float* w, int n,
                                                            double* d) {
  Flotantes8 p[G][4];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) p[g][l] = cargar8(h0 + l * paso + 8 * g) * w[l];
  int k = 4;
  for (; k <= n - 4; k += 4)
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      const float wk = w[k + l];
      const float* h = h0 + (k + l) * paso;
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) p[g][l] += cargar8(h + 8 * g) * wk;
    }
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    Dobles4 a0, a1, b0, b1;
    en_dobles(p[g][0] + p[g][1], a0, a1);
    en_dobles(p[g][2] + p[g][3], b0, b1);
    if constexpr (SUMAR) {
      sumar_dobles(d + 8 * g, a0 + b0, a1 + b1);
      for (int j = k; j < n; ++j) {
        en_dobles(cargar8(h0 + j * paso + 8 * g) * w[j], a0, a1);
        sumar_dobles(d + 8 * g, a0, a1);
      }
    } else {
      const Dobles4 s0 = a0 + b0, s1 = a1 + b1;
      std::memcpy(d + 8 * g, &s0, sizeof s0);
      std::memcpy(d + 8 * g + 4, &s1, sizeof s1);
    }
  }
}

// The margins of the windows of one row, eight at a time. `t` holds the row's blocks by histogram
// entry: entry k of the block in block row r and column c is t[(r * n + k) * paso + c]. A window's
// blocks are added column by column, as the detector's weights are laid out. With a histogram of a
// multiple of four entries, each block row is read once for every column of the window while its
// entries are in the first-level cache: every block's sum goes to `sumas` (columnas * alto rows of
// the windows rounded up to eight), and the sums are then added to the margins in the detector's
// order. Otherwise each block is added to the margins as it is made.
__attribute__((target_clones("avx2", "default"))) void margenes_fila(const float* t, std::size_t paso,
                                                                    const float* pesos, int columnas, int alto,
                                                                    int n, double rho, double* margen, int vx,
                                                                    double* sumas) {
  constexpr int G = 3;
  const int vx8 = (vx + 7) / 8 * 8;
  std::fill(margen, margen + vx8, rho);
  if (n % 4 == 0) {
    for (int r = 0; r < alto; ++r) {
      const float* h = t + static_cast<std::size_t>(r) * n * paso;
      // Written out here, not as a lambda: each clone's own code must hold it.
      int x = 0;
      for (; x + 8 * G <= vx8; x += 8 * G)
        for (int c = 0; c < columnas; ++c)
          bloque_en_grupos<G, false>(h + c + x, paso, pesos + static_cast<std::size_t>(c * alto + r) * n, n,
                                     sumas + static_cast<std::size_t>(c * alto + r) * vx8 + x);
      for (; x < vx8; x += 8)
        for (int c = 0; c < columnas; ++c)
          bloque_en_grupos<1, false>(h + c + x, paso, pesos + static_cast<std::size_t>(c * alto + r) * n, n,
                                     sumas + static_cast<std::size_t>(c * alto + r) * vx8 + x);
    }
    for (int b = 0; b < columnas * alto; ++b) {
      const double* s = sumas + static_cast<std::size_t>(b) * vx8;
      for (int x = 0; x < vx8; x += 4) {
        Dobles4 m, v;
        std::memcpy(&m, margen + x, sizeof m);
        std::memcpy(&v, s + x, sizeof v);
        m += v;
        std::memcpy(margen + x, &m, sizeof m);
      }
    }
    return;
  }
  const float* w = pesos;
  for (int c = 0; c < columnas; ++c)
    for (int r = 0; r < alto; ++r, w += n) {
      const float* h = t + static_cast<std::size_t>(r) * n * paso + c;
      int x = 0;
      for (; x + 8 * G <= vx8; x += 8 * G) bloque_en_grupos<G, true>(h + x, paso, w, n, margen + x);
      for (; x < vx8; x += 8) bloque_en_grupos<1, true>(h + x, paso, w, n, margen + x);
    }
}
#pragma GCC diagnostic pop

}  // namespace

void detectar_hog(const cv::HOGDescriptor& hog, const cv::Mat& img, std::vector<cv::Point>& hits,
                  std::vector<double>& weights, double umbral, cv::Size paso, cv::Size relleno, bool mascaras) {
  hits.clear();
  weights.clear();
  if (hog.svmDetector.empty()) return;
  if (paso == cv::Size()) paso = hog.cellSize;
  const cv::Size cache(std::gcd(paso.width, hog.blockStride.width), std::gcd(paso.height, hog.blockStride.height));
  relleno = {alinear(relleno.width, cache.width), alinear(relleno.height, cache.height)};
  const cv::Size acolchada(img.cols + 2 * relleno.width, img.rows + 2 * relleno.height);
  const std::size_t tam = hog.getDescriptorSize();
  const int bx = hog.blockStride.width, by = hog.blockStride.height;
  const bool por_bloques = paso == hog.blockStride && (hog.winSize.width - hog.blockSize.width) % bx == 0 &&
                           (hog.winSize.height - hog.blockSize.height) % by == 0;
  // No window in the padded picture: no hit (OpenCV's own scan would count windows below zero).
  if (img.empty() || acolchada.width < hog.winSize.width || acolchada.height < hog.winSize.height) return;
  if (!por_bloques || (hog.svmDetector.size() != tam && hog.svmDetector.size() != tam + 1)) {
    hog.detect(img, hits, weights, umbral, paso, relleno);
    return;
  }

  const int n = static_cast<int>(hog.nbins * (hog.blockSize.width / hog.cellSize.width) *
                                 (hog.blockSize.height / hog.cellSize.height));
  if (n < 4) {
    hog.detect(img, hits, weights, umbral, paso, relleno);
    return;
  }
  // Every block of the padded picture by histogram entry, each entry's row of blocks padded with
  // zeros so that every window of the last eight reads inside it (and wide enough for the block
  // columns rounded up to eight that the lanes fill).
  const int fila = (acolchada.width - hog.blockSize.width) / bx + 1;
  const int filas = (acolchada.height - hog.blockSize.height) / by + 1;
  // A window's blocks column by column, as the detector's weights are laid out.
  const int columnas = (hog.winSize.width - hog.blockSize.width) / bx + 1;
  const int alto = (hog.winSize.height - hog.blockSize.height) / by + 1;
  const double rho = hog.svmDetector.size() > tam ? hog.svmDetector[tam] : 0.0;
  const int vx = (acolchada.width - hog.winSize.width) / paso.width + 1;
  const int vy = (acolchada.height - hog.winSize.height) / paso.height + 1;
  const int vx8 = (vx + 7) / 8 * 8;
  const std::size_t ancho_t = static_cast<std::size_t>(std::max(columnas - 1 + vx8, (fila + 7) / 8 * 8));
  std::vector<float> t(static_cast<std::size_t>(filas) * n * ancho_t, 0.f);
  bloques_de(hog, img, relleno, fila, filas, n, t.data(), ancho_t, mascaras);

  std::vector<double> margen(static_cast<std::size_t>(vx8));
  std::vector<double> sumas(static_cast<std::size_t>(columnas) * alto * vx8);
  for (int y = 0; y < vy; ++y) {
    margenes_fila(t.data() + static_cast<std::size_t>(y) * n * ancho_t, ancho_t, hog.svmDetector.data(), columnas,
                  alto, n, rho, margen.data(), vx, sumas.data());
    for (int x = 0; x < vx; ++x) {
      const double m = margen[static_cast<std::size_t>(x)];
      if (m < umbral) continue;
      hits.emplace_back(x * paso.width - relleno.width, y * paso.height - relleno.height);
      weights.push_back(m);
    }
  }
}

}  // namespace ostrival
