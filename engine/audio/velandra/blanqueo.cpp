/*
 * Converts a band in Hz to a half-open range of transform bins, and multiplies one spectrum in
 * place by the conjugate of another while scaling each product by a power of its magnitude.
 * Exponents 0 and 1 have their own loops, which need no logarithm or exponential. The functions
 * share no state.
 */
#include "velandra/blanqueo.h"

#include <algorithm>
#include <cmath>

namespace velandra {

std::pair<std::size_t, std::size_t> bins_de_banda(double desde, double hasta, int fs, std::size_t n, std::size_t bins) {
  const auto f = [&](std::size_t k) { return static_cast<double>(k) * fs / static_cast<double>(n); };
  // Start near the answer and settle on the exact edge with the same test as a full scan.
  const auto cerca = [&](double hz) {
    const double k = hz * static_cast<double>(n) / fs;
    return k <= 0.0 ? std::size_t{0} : std::min(bins, static_cast<std::size_t>(k));
  };
  // With fs 16000 and n 1024 a bin is 15.625 Hz wide, so desde 300 starts at bin 19 (296.875 Hz)
  // and settles on 20.
  std::size_t k0 = cerca(desde);
  while (k0 > 0 && !(f(k0 - 1) < desde)) --k0;
  while (k0 < bins && f(k0) < desde) ++k0;
  // Starting no lower than k0 makes an inverted band come out empty, not negative.
  std::size_t k1 = std::max(k0, cerca(hasta));
  while (k1 > k0 && f(k1 - 1) > hasta) --k1;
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
  if (beta == 1.0) {
    for (std::size_t j = 0; j < n; ++j) {
      const double re = x[2 * j] * y[2 * j] + x[2 * j + 1] * y[2 * j + 1];
      const double im = x[2 * j + 1] * y[2 * j] - x[2 * j] * y[2 * j + 1];
      // The floor keeps a zero product at 0 instead of dividing 0 by 0.
      const double w = 1.0 / std::sqrt(std::max(re * re + im * im, 1e-24));
      x[2 * j] = re * w;
      x[2 * j + 1] = im * w;
    }
    return;
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double re = x[2 * j] * y[2 * j] + x[2 * j + 1] * y[2 * j + 1];
    const double im = x[2 * j + 1] * y[2 * j] - x[2 * j] * y[2 * j + 1];
    // With beta 0.5 and a squared magnitude of 16, w is exp(-0.25 × ln 16) = 0.5.
    const double w = std::exp(medio * std::log(std::max(re * re + im * im, 1e-24)));
    x[2 * j] = re * w;
    x[2 * j + 1] = im * w;
  }
}

}  // namespace velandra
