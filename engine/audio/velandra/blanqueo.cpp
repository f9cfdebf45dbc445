#include "velandra/blanqueo.h"

#include <algorithm>
#include <cmath>

namespace velandra {

std::pair<std::size_t, std::size_t> bins_de_banda(double desde, double hasta, int fs, std::size_t n, std::size_t bins) {
  const auto f = [&](std::size_t k) { return static_cast<double>(k) * fs / static_cast<double>(n); };
  std::size_t k0 = 0;
  while (k0 < bins && f(k0) < desde) ++k0;
  std::size_t k1 = k0;
  while (k1 < bins && !(f(k1) > hasta)) ++k1;
  return {k0, k1};
}

void cruzar_blanqueado(herramientas::Complejo* a, const herramientas::Complejo* b, std::size_t n, double beta) {
  double* x = reinterpret_cast<double*>(a);
  const double* y = reinterpret_cast<const double*>(b);
  if (beta == 0.0) {
    for (std::size_t j = 0; j < n; ++j) {
      const double re = x[2 * j] * y[2 * j] + x[2 * j + 1] * y[2 * j + 1];
      const double im = x[2 * j + 1] * y[2 * j] - x[2 * j] * y[2 * j + 1];
      x[2 * j] = re;
      x[2 * j + 1] = im;
    }
    return;
  }
  const double medio = -0.5 * beta;  // |R|^-beta = (|R|²)^(-beta/2)
  for (std::size_t j = 0; j < n; ++j) {
    const double re = x[2 * j] * y[2 * j] + x[2 * j + 1] * y[2 * j + 1];
    const double im = x[2 * j + 1] * y[2 * j] - x[2 * j] * y[2 * j + 1];
    const double q = std::max(re * re + im * im, 1e-24);
    const double w = beta == 1.0 ? 1.0 / std::sqrt(q) : std::exp(medio * std::log(q));
    x[2 * j] = re * w;
    x[2 * j + 1] = im * w;
  }
}

}  // namespace velandra
