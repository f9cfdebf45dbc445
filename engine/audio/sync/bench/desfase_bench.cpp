// desfase_evento on two 12-hour day envelopes against the plain direct sums over every shift.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "sync/sync.h"

namespace {

// A linear congruential generator seeded with `x` makes the same day on each run. Its unsigned
// product wraps by definition. A slow sine between 50 and 150 carries noise of 0 … 39.
std::vector<float> dia(std::size_t n, unsigned x) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<float>(100 + 50 * std::sin(static_cast<double>(i) / 900.0) + (x >> 16) % 40);
  }
  return v;
}

const std::vector<float>& ref() {
  // 43200 values at one a second are 12 hours.
  static const auto v = dia(43200, 1);
  return v;
}
const std::vector<float>& tgt() {
  static const auto v = [] {
    auto t = dia(43200, 2);
    // tgt[i] holds ref[i + 1800], so the two line up at shift 1800; the last 1800 values keep
    // noise of their own.
    for (std::size_t i = 0; i + 1800 < t.size(); ++i) t[i] = 0.5f * t[i] + ref()[i + 1800];  // shares the day, 30 min in
    return t;
  }();
  return v;
}

void BM_DesfaseEvento(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(sincro::desfase_evento(ref(), 0, tgt(), 0));
  // Runs after the timed loop, so the slow comparison does not enter the measured time.
  if (sincro::desfase_evento(ref(), 0, tgt(), 0) != sincro::desfase_evento_directo(ref(), 0, tgt(), 0))
    throw std::logic_error("the fast search disagrees with the direct sums");
}
void BM_DesfaseEventoDirecto(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(sincro::desfase_evento_directo(ref(), 0, tgt(), 0));
}

BENCHMARK(BM_DesfaseEvento)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DesfaseEventoDirecto)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
