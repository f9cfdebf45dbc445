// Cost of counting video openings from many threads at once, and of a whole summary.
#include <benchmark/benchmark.h>

#include "config/video.h"

static void BM_ContarApertura(benchmark::State& state) {
  config::AperturasComo como(state.thread_index() % 2 ? "personas" : "otras");
  for (auto _ : state) config::contar_apertura();
  if (state.thread_index() == 0) config::reiniciar_aperturas();
}
BENCHMARK(BM_ContarApertura)->ThreadRange(1, 8);

static void BM_AperturasTexto(benchmark::State& state) {
  config::contar_apertura(std::string("personas"), 3);
  config::contar_apertura(std::string("pasada fina"), 1);
  for (auto _ : state) benchmark::DoNotOptimize(config::aperturas_texto());
  config::reiniciar_aperturas();
}
BENCHMARK(BM_AperturasTexto);

BENCHMARK_MAIN();
