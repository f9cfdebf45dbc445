// Cost of the event channel: an inactive emitter, a written line (one and four threads), and a
// throttled progress report.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "eventos/eventos.h"

namespace {

// Activates the channel on the null device for one benchmark (thread 0, before the timed loop).
struct CanalNulo {
  explicit CanalNulo(const benchmark::State& state) : primero(state.thread_index() == 0) {
    if (!primero) return;
    fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    eventos::activar(fd);
    eventos::configurar("analizar");
    eventos::etapa("analizar", "curvas");
  }
  ~CanalNulo() {
    if (!primero) return;
    eventos::fin("ok");
    ::close(fd);
  }
  bool primero;
  int fd = -1;
};

void BM_EmitirInactivo(benchmark::State& state) {
  for (auto _ : state) eventos::mesa(1);
}
BENCHMARK(BM_EmitirInactivo);

void BM_EmitirLinea(benchmark::State& state) {
  CanalNulo canal(state);
  for (auto _ : state) eventos::camara("Cámara A", 1, 2);
}
BENCHMARK(BM_EmitirLinea)->Threads(1)->Threads(4);

void BM_ProgresoFrenado(benchmark::State& state) {
  CanalNulo canal(state);
  long long i = 0;
  for (auto _ : state) eventos::progreso(++i % 1000, 1000, "clips");
}
BENCHMARK(BM_ProgresoFrenado)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
