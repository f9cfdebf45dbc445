// The best of `vueltas` timed runs of `f`, in seconds: the benchmarks' one measure.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace quelmora_bench {

inline double mejor(int vueltas, const std::function<void()>& f) {
  double m = 1e9;
  for (int i = 0; i < vueltas; ++i) {
    const auto t = std::chrono::steady_clock::now();
    f();
    m = std::min(m, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
  }
  return m;
}

}  // namespace quelmora_bench
