#include "ostrival/hog_ventanas.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrival {
namespace {

// `v` rounded up to a multiple of the power of two `a`, with the same bit arithmetic as OpenCV's
// padding alignment.
int alinear(int v, int a) {
  const std::size_t z = static_cast<std::size_t>(std::max(v, 0));
  return static_cast<int>((z + static_cast<std::size_t>(a) - 1) & (0 - static_cast<std::size_t>(a)));
}

// The block descriptor of `hog`: same blocks, cells, bins, smoothing and normalisation, one
// block per window, no detector.
cv::HOGDescriptor de_bloques(const cv::HOGDescriptor& hog) {
  cv::HOGDescriptor b;
  hog.copyTo(b);
  b.winSize = hog.blockSize;
  b.svmDetector.clear();
  return b;
}

// One block's share of a margin: four float lanes of products summed across the histogram, the
// lanes added in pairs in float, the pairs in double; a histogram not a multiple of four adds its
// last products one by one.
inline double parte_de_bloque(const float* h, const float* w, int n, double s) {
  int k;
#if defined(__SSE2__)
  __m128 suma = _mm_mul_ps(_mm_loadu_ps(w), _mm_loadu_ps(h));
  for (k = 4; k <= n - 4; k += 4) suma = _mm_add_ps(suma, _mm_mul_ps(_mm_loadu_ps(h + k), _mm_loadu_ps(w + k)));
  alignas(16) float p[4];
  _mm_store_ps(p, suma);
  const double t0 = p[0] + p[1];
  const double t1 = p[2] + p[3];
  s += t0 + t1;
#else
  for (k = 0; k <= n - 4; k += 4) s += h[k] * w[k] + h[k + 1] * w[k + 1] + h[k + 2] * w[k + 2] + h[k + 3] * w[k + 3];
#endif
  for (; k < n; ++k) s += h[k] * w[k];
  return s;
}

}  // namespace

void detectar_hog(const cv::HOGDescriptor& hog, const cv::Mat& img, std::vector<cv::Point>& hits,
                  std::vector<double>& weights, double umbral, cv::Size paso, cv::Size relleno) {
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
  // Every block of the padded picture, row by row, each histogram `n` floats.
  std::vector<float> bloques;
  de_bloques(hog).compute(img, bloques, hog.blockStride, relleno);
  const int fila = (acolchada.width - hog.blockSize.width) / bx + 1;
  const int filas = (acolchada.height - hog.blockSize.height) / by + 1;
  if (bloques.size() != static_cast<std::size_t>(fila) * filas * n) {
    hog.detect(img, hits, weights, umbral, paso, relleno);
    return;
  }

  // A window's blocks column by column, as the detector's weights are laid out.
  const int columnas = (hog.winSize.width - hog.blockSize.width) / bx + 1;
  const int alto = (hog.winSize.height - hog.blockSize.height) / by + 1;
  const double rho = hog.svmDetector.size() > tam ? hog.svmDetector[tam] : 0.0;
  const int vx = (acolchada.width - hog.winSize.width) / paso.width + 1;
  const int vy = (acolchada.height - hog.winSize.height) / paso.height + 1;
  const float* pesos = hog.svmDetector.data();
  // A row of windows at a time, block by block in the weights' order: each window's margin still
  // adds its blocks in that order, and each block's weights serve the whole row.
  std::vector<double> margen(static_cast<std::size_t>(vx));
  for (int y = 0; y < vy; ++y) {
    std::fill(margen.begin(), margen.end(), rho);
    const float* w = pesos;
    for (int c = 0; c < columnas; ++c) {
      for (int r = 0; r < alto; ++r, w += n) {
        const float* h = bloques.data() + (static_cast<std::size_t>(y + r) * fila + c) * n;
        for (double& m : margen) {
          m = parte_de_bloque(h, w, n, m);
          h += n;
        }
      }
    }
    for (int x = 0; x < vx; ++x) {
      const double m = margen[static_cast<std::size_t>(x)];
      if (m < umbral) continue;
      hits.emplace_back(x * paso.width - relleno.width, y * paso.height - relleno.height);
      weights.push_back(m);
    }
  }
}

}  // namespace ostrival
