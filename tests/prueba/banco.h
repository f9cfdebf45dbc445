// The benchmark programs' own timing next to Google Benchmark's: the median of `veces` runs of
// `f`, in milliseconds, for the ratios they print at the end.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace prueba {

template <class F>
double mediana_ms(F&& f, int veces) {
  std::vector<double> t;
  for (int i = 0; i < veces; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace prueba
