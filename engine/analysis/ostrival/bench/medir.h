// Timing of the analysis benches: each case's mean wall and process CPU time per iteration, and
// their ratios to a baseline case measured earlier in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>

namespace banco_analisis {

inline double cpu_proceso() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline std::map<std::string, std::pair<double, double>>& medias() {
  static std::map<std::string, std::pair<double, double>> m;
  return m;
}

// Runs `f` per iteration; records the mean wall and process CPU time under `nombre` and their
// ratios to `base`'s ("ratio", "cpu_ratio").
template <class F>
void medir(benchmark::State& st, const std::string& nombre, const std::string& base, F&& f) {
  double pared = 0, cpu = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_proceso();
    f();
    cpu += cpu_proceso() - c0;
    pared += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double n = static_cast<double>(st.iterations());
  medias()[nombre] = {pared / n, cpu / n};
  st.counters["ms"] = pared / n * 1000.0;
  st.counters["cpu_ms"] = cpu / n * 1000.0;
  if (auto it = medias().find(base); it != medias().end() && it->second.first > 0) {
    st.counters["ratio"] = pared / n / it->second.first;
    st.counters["cpu_ratio"] = cpu / n / it->second.second;
  }
}

}  // namespace banco_analisis
