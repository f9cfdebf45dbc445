// A whole scrub run over a 10-minute 1080p clip, centre at 5 minutes: the time to the first chunk
// announced and to the end, each as a ratio to one extraction of the first chunk's stretch alone
// measured in the same process. And the aim of a chunk's seek (where ffmpeg's seek lands, looked
// at in this process) as a ratio to that chunk's extraction, on the clip as MP4 and as the same
// stream in MPEG-TS, whose chunks decode from an earlier key frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "cuadros/cuadros.h"
#include "cuadros/tests/clip_largo.h"
#include "medios/salto.h"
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

// Eight chunks across the clip, each aimed alone and then extracted (which aims it again).
void BM_SaltoDeUnTramo(benchmark::State& state) {
  const std::string mp4 = cuadros_prueba::clip_largo(1920, 1080, "30000/1001").string();
  const std::string mts = medios_prueba::como_mts(mp4).string();
  struct Medicion {
    double salto = 0, tramo = 0;
  };
  const auto medir = [](const std::string& clip) {
    const auto m = cuadros::_medir(clip);
    const double fps = cuadros::fps_para(m.duracion, m.fps);
    const auto t = cuadros::tramos(m.duracion, fps);
    Medicion r;
    prueba::Carpeta d("cuadros-bench");
    cuadros::_reanudar();
    for (long long k = 1; k < t.cuantos; k += t.cuantos / 8) {
      const double a = static_cast<double>(k) * t.largo;
      auto t0 = Reloj::now();
      benchmark::DoNotOptimize(medios::salto_para(clip, cuadros::lectura(a, t.largo, fps, m.fps).desde));
      r.salto += desde(t0);
      t0 = Reloj::now();
      cuadros::_tramo(clip, a, t.largo, fps, m.fps, 0, d / "tramo.mjpeg");
      r.tramo += desde(t0);
    }
    return r;
  };
  Medicion de_mp4, de_mts;
  for (auto _ : state) {
    de_mp4 = medir(mp4);
    de_mts = medir(mts);
    state.SetIterationTime(de_mp4.tramo + de_mts.tramo);
  }
  state.counters["salto_por_tramo_mp4"] = de_mp4.tramo > 0 ? de_mp4.salto / de_mp4.tramo : 0;
  state.counters["salto_por_tramo_mts"] = de_mts.tramo > 0 ? de_mts.salto / de_mts.tramo : 0;
  state.counters["tramo_mts_por_mp4"] = de_mp4.tramo > 0 ? de_mts.tramo / de_mp4.tramo : 0;
}
BENCHMARK(BM_SaltoDeUnTramo)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
