// The pending check of a project whose memory lists 2000 missing paths (none back), against 2000
// bare stat calls of the same paths in the same run. Ends with the time ratio.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "prueba/carpeta.h"
#include "zepetal/zepetal.h"
#include "prueba/banco.h"

namespace {

using zepetal::Json;

// A temporary project in which pendiente has to go the whole way: signature accepted, then one
// existence check per missing path. The two input files are written before firma is computed,
// because the signature takes in file times and sizes; the other order could leave a stale
// signature, and pendiente would return before reaching the 2000 paths.
struct Proyecto {
  prueba::Carpeta c;
  std::vector<std::string> faltan;
  Proyecto() {
    c.escribir("velandra.json", "{}");
    c.escribir("footage_analysis.json", "{}");
    for (int i = 0; i < 2000; ++i) faltan.push_back((c / ("disco/clip_" + std::to_string(i) + ".mp4")).string());
    std::sort(faltan.begin(), faltan.end());
    herramientas::escribir_json(c / zepetal::ARCHIVO, Json{{"version", zepetal::VERSION},
                                                         {"firma", zepetal::firma(c.ruta())},
                                                         {"intentos", Json::object()},
                                                         {"faltan", faltan}});
  }
};

// Built on the first call and shared by both benchmarks and main. The benchmarks call it before
// their loops, so creating the files stays out of the measured time.
Proyecto& proyecto_de_prueba() {
  static Proyecto p;
  return p;
}

void BM_pendiente(benchmark::State& st) {
  auto& p = proyecto_de_prueba();
  for (auto _ : st) benchmark::DoNotOptimize(zepetal::pendiente(p.c.ruta()));
}
BENCHMARK(BM_pendiente);

void BM_stat_2000(benchmark::State& st) {
  auto& p = proyecto_de_prueba();
  for (auto _ : st) {
    int n = 0;
    struct stat s {};
    // Counts the paths that exist; handing the sum to DoNotOptimize keeps the compiler from
    // dropping the calls.
    for (const auto& f : p.faltan) n += ::stat(f.c_str(), &s) == 0;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_stat_2000);

using prueba::mediana_ms;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& p = proyecto_de_prueba();
  // A true result would mean pendiente left early, and the ratio below would then compare
  // different amounts of work.
  if (zepetal::pendiente(p.c.ruta())) std::printf("unexpected: pending\n");
  const double pend = mediana_ms([&] { benchmark::DoNotOptimize(zepetal::pendiente(p.c.ruta())); }, 30);
  const double bare = mediana_ms([&] {
    struct stat s {};
    int n = 0;
    for (const auto& f : p.faltan) n += ::stat(f.c_str(), &s) == 0;
    benchmark::DoNotOptimize(n);
  }, 30);
  std::printf("pendiente %.3f ms, 2000 stat %.3f ms: ratio pendiente/stat %.2f\n", pend, bare, pend / bare);
  return 0;
}
