// Encoding songs to the loudness target: four 4-minute songs encoded at once against one alone,
// timed in the same run (the ratio shows what the four download workers gain).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "dovenila/dovenila.h"
#include "media/generador.h"
#include "prueba/banco.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

void BM_CuatroContraUna(benchmark::State& state) {
  const fs::path cancion = medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "anoisesrc=d=240:c=pink:r=44100:a=0.05", "-f", "lavfi", "-i", "sine=f=220:d=240", "-filter_complex",
       "amix=inputs=2", "-ac", "2", "-c:a", "aac", "-b:a", "128k"},
      "m4a");
  prueba::Carpeta dir("dovenila-bench");
  double una = 0, cuatro = 0;
  for (auto _ : state) {
    una = prueba::mediana_ms([&] { dovenila::normalize_audio(cancion, dir / "sola.m4a"); }, 1) / 1000;
    cuatro = prueba::mediana_ms([&] {
      std::vector<std::thread> hilos;
      for (int i = 0; i < 4; ++i)
        hilos.emplace_back([&, i] { dovenila::normalize_audio(cancion, dir / ("c" + std::to_string(i) + ".m4a")); });
      for (auto& h : hilos) h.join();
    }, 1) / 1000;
  }
  state.counters["una_s"] = una;
  state.counters["cuatro_s"] = cuatro;
  state.counters["cuatro_sobre_una"] = cuatro / una;
}
BENCHMARK(BM_CuatroContraUna)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
