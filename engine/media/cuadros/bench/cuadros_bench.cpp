// A whole scrub run over a 10-minute 1080p clip, centre at 5 minutes: the time to the first chunk
// announced and to the end, each as a ratio to one extraction of the first chunk's stretch alone
// measured in the same process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "cuadros/cuadros.h"
#include "cuadros/tests/clip_largo.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using Reloj = std::chrono::steady_clock;

double desde(Reloj::time_point t0) { return std::chrono::duration<double>(Reloj::now() - t0).count(); }

void BM_Corrida10Minutos1080p(benchmark::State& state) {
  const std::string clip = cuadros_prueba::clip_largo(1920, 1080, "30000/1001").string();
  const double centro = 300.0;
  double uno = 0, primero = 0, todo = 0;
  for (auto _ : state) {
    // One chunk alone: the one the run starts with.
    const auto m = cuadros::_medir(clip);
    const double fps = cuadros::fps_para(m.duracion, m.fps);
    const auto t = cuadros::tramos(m.duracion, fps);
    const long long k = cuadros::orden(t, centro).front();
    {
      prueba::Carpeta d("cuadros-bench");
      cuadros::_reanudar();
      const auto t0 = Reloj::now();
      const double a = static_cast<double>(k) * t.largo;
      cuadros::_tramo(clip, a, std::min(t.largo, m.duracion - a), fps, m.fps, 0, d / "tramo.mjpeg");
      uno = desde(t0);
    }
    prueba::Carpeta d("cuadros-bench");
    const auto t0 = Reloj::now();
    primero = 0;
    cuadros::generar(d.ruta(), clip, 0, centro, [&](const std::string& tipo, const Json&) {
      if (tipo == "cuadros" && primero == 0) primero = desde(t0);
    });
    todo = desde(t0);
    state.SetIterationTime(todo);
  }
  state.counters["s_un_tramo"] = uno;
  state.counters["s_primer_evento"] = primero;
  state.counters["s_corrida"] = todo;
  state.counters["primero_por_tramo"] = uno > 0 ? primero / uno : 0;
  state.counters["corrida_por_tramo"] = uno > 0 ? todo / uno : 0;
}
BENCHMARK(BM_Corrida10Minutos1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
