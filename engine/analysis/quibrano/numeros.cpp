/*
 * Forwards rounding to the events code and takes medians on a sorted copy, so the caller's list
 * keeps its order.
 */
#include "quibrano/numeros.h"

#include <algorithm>

#include "eventos/interno.h"

namespace quibrano {

double redondear(double x, int decimales) { return eventos::interno::redondear(x, decimales); }

double mediana(std::vector<double> v, double vacio) {
  if (v.empty()) return vacio;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace quibrano
