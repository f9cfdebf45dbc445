// The early table's header reads over 1,000 queued clips (4 threads, queue-order results) against
// 1,000 serial header reads of the same files, in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/generador.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/mesa_cola.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

// Fixture on disk: one generated 64 x 48 clip of one second, copied under 1,000 names so that each
// path is a file of its own. The constructor empties the folder first, so files left by an
// interrupted run can't mix in, and the destructor removes it.
struct Cola {
  fs::path dir;
  std::vector<std::string> videos;
  Cola() {
    dir = prueba::carpeta("mesa-cola-bench");
    fs::remove_all(dir);
    fs::create_directories(dir);
    medios_prueba::Video v;
    v.duracion = 1.0;
    v.ancho = 64;
    v.alto = 48;
    const fs::path base = medios_prueba::video(v);
    for (int i = 0; i < 1000; ++i) {
      const fs::path d = dir / ("c" + std::to_string(i) + ".mp4");
      fs::copy_file(base, d);
      videos.push_back(d.string());
    }
    ostrival::fijar_salida_analisis([](const std::string&) {});
  }
  ~Cola() { fs::remove_all(dir); }
};

// Built on the first call and shared by both benchmarks, so they read the same files.
Cola& cola() {
  static Cola c;
  return c;
}

void BM_SerialMetadatosRapidos(benchmark::State& st) {
  for (auto _ : st)
    for (const auto& v : cola().videos) benchmark::DoNotOptimize(ostrival::metadatos_rapidos(v));
}
BENCHMARK(BM_SerialMetadatosRapidos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MesaEnCola(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    // The COLA_META file is removed before each pass with the clock stopped, so no pass starts
    // with the one from the pass before.
    fs::remove(cola().dir / ostrival::COLA_META);
    st.ResumeTiming();
    benchmark::DoNotOptimize(ostrival::_mesa_en_cola(cola().dir, cola().videos, {}));
  }
}
BENCHMARK(BM_MesaEnCola)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
