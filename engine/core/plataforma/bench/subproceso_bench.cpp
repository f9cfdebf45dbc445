// Cost of starting and reaping a child, and of capturing a large output.
#include <benchmark/benchmark.h>

#include "plataforma/subproceso.h"

namespace {

void BM_EjecutarTrue(benchmark::State& estado) {
  for (auto _ : estado) {
    auto r = plataforma::ejecutar({"true"});
    benchmark::DoNotOptimize(r.codigo);
  }
}
BENCHMARK(BM_EjecutarTrue);

void BM_CapturarSalida(benchmark::State& estado) {
  const std::string bytes = std::to_string(estado.range(0));
  for (auto _ : estado) {
    auto r = plataforma::ejecutar({"head", "-c", bytes, "/dev/zero"});
    benchmark::DoNotOptimize(r.salida.data());
  }
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}
BENCHMARK(BM_CapturarSalida)->Arg(1 << 20)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
