// The frame pipe of four scenes (4 s each at 3 frames a second, from a 1080p clip) as the analysis
// runs it, its seek aimed first in the process: on the clip as MP4, the baseline, whose aim is the
// scene's start itself; the aim alone on that MP4 (what the MP4 path pays for the look); and the
// pipe on the same stream in MPEG-TS, which decodes from a key frame before each start.
// "ratio" = each case's time / the baseline's, measured in the same run.
//   ostrival_tuberia_bench
#include <benchmark/benchmark.h>

#include <filesystem>

#include "media/generador.h"
#include "medios/salto.h"
#include "medir.h"
#include "ostrival/tuberia_cuadros.h"

namespace fs = std::filesystem;

namespace {

const fs::path& mp4() {
  static const fs::path p = [] {
    medios_prueba::Video v;
    v.duracion = 60.0;
    v.ancho = 1920;
    v.alto = 1080;
    v.fps = "30000/1001";
    return medios_prueba::video(v);
  }();
  return p;
}
const fs::path& mts() {
  static const fs::path p = medios_prueba::como_mts(mp4());
  return p;
}

constexpr double kInicios[] = {5.3, 19.7, 34.1, 48.5};

void tubo(benchmark::State& st, const char* nombre, const fs::path& clip) {
  banco_analisis::medir(st, nombre, "tuberia_mp4", [&] {
    for (double a : kInicios) {
      ostrival::TuberiaCuadros t(clip, a, a + 4.0, 3.0);
      while (auto f = t.siguiente()) benchmark::DoNotOptimize(f->data);
    }
  });
}
void BM_TuberiaMp4(benchmark::State& st) {
  mts();  // both clips made before anything is timed
  tubo(st, "tuberia_mp4", mp4());
}
void BM_SaltoMp4(benchmark::State& st) {
  banco_analisis::medir(st, "salto_mp4", "tuberia_mp4", [] {
    for (double a : kInicios) benchmark::DoNotOptimize(medios::salto_para(mp4().string(), a));
  });
}
void BM_TuberiaMts(benchmark::State& st) { tubo(st, "tuberia_mts", mts()); }

}  // namespace

BENCHMARK(BM_TuberiaMp4)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaltoMp4)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TuberiaMts)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
