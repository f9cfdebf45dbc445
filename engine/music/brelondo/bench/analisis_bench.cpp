// analyze_track of a generated 4-minute song against the bare ffmpeg decode of the same file in
// the same run, split by stage; and a cache hit against one leer_json of the cached record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "brelondo/brelondo.h"
#include "brelondo/senal.h"
#include "herramientas/json.h"
#include "brelondo/tests/musica.h"
#include "prueba/banco.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;

namespace {

// Four minutes at 120 BPM, six parts of 40 s with three chords at three levels, as AAC.
const fs::path& cancion() {
  // The static local runs the generator on the first call alone; later calls return the same path,
  // so the benchmarks and main share one song and one cached record.
  static const fs::path p = [] {
    const fs::path origen = brelondo_prueba::por_aevalsrc(brelondo_prueba::expresion_cancion(40.0), 240.0, 44100,
                                                          {"-c:a", "aac", "-b:a", "128k"}, "m4a");
    // ruta_cache puts the record beside the song, so the copy in the bench folder also decides
    // where that record is written.
    const fs::path copia = prueba::carpeta("brelondo-bench") / "cancion.m4a";
    fs::copy_file(origen, copia);
    return copia;
  }();
  return p;
}

// Seconds per stage, summed over however many runs the observer sees. Clear it before each
// measured series, or totals of an earlier one leak into the averages.
std::map<std::string, double> etapas;
void anotar(const char* etapa, double s) { etapas[etapa] += s; }

void BM_DecodificarFfmpeg(benchmark::State& st) {
  // Called before the loop so that generating the song is not timed as part of the first
  // iteration.
  cancion();
  for (auto _ : st) benchmark::DoNotOptimize(brelondo::senal::decodificar(cancion()));
}

void BM_AnalyzeTrack(benchmark::State& st) {
  cancion();
  etapas.clear();
  brelondo::senal::observar_etapas(anotar);
  // force skips reading the cache, so each iteration measures the song again; the record is still
  // written each time.
  for (auto _ : st) benchmark::DoNotOptimize(brelondo::analyze_track(cancion(), true));
  brelondo::senal::observar_etapas(nullptr);
  // Turns the summed seconds into milliseconds per iteration: 0.6 s over 3 iterations gives 200.
  for (const auto& [nombre, s] : etapas) st.counters[nombre + "_ms"] = 1000.0 * s / static_cast<double>(st.iterations());
}

void BM_AciertoDeCache(benchmark::State& st) {
  // Untimed call that leaves a valid record, so the loop takes the cache path. Neither tag is
  // requested, so no merge happens.
  brelondo::analyze_track(cancion());
  for (auto _ : st) benchmark::DoNotOptimize(brelondo::analyze_track(cancion()));
}

void BM_LeerJson(benchmark::State& st) {
  brelondo::analyze_track(cancion());
  for (auto _ : st) benchmark::DoNotOptimize(herramientas::leer_json(brelondo::ruta_cache(cancion())));
}

// Real time is used because ffmpeg works in a child process, whose CPU time does not count as this
// process's.
BENCHMARK(BM_DecodificarFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalyzeTrack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AciertoDeCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeerJson)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratios, from medians of this same run.
  const double decode = prueba::mediana_ms([] { brelondo::senal::decodificar(cancion()); }, 3);
  // Drops what BM_AnalyzeTrack accumulated, so the stage lines below cover just the runs timed
  // here.
  etapas.clear();
  brelondo::senal::observar_etapas(anotar);
  const double analisis = prueba::mediana_ms([] { brelondo::analyze_track(cancion(), true); }, 3);
  brelondo::senal::observar_etapas(nullptr);
  // Depends on the forced runs above having written the record, which makes these calls cache
  // hits.
  const double acierto = prueba::mediana_ms([] { brelondo::analyze_track(cancion()); }, 201);
  const double lectura = prueba::mediana_ms([] { herramientas::leer_json(brelondo::ruta_cache(cancion())); }, 201);
  std::printf("analyze_track / bare decode: %.2f (%.0f ms / %.0f ms)\n", analisis / decode, analisis, decode);
  // The divisor 3.0 repeats the run count given for analisis; change both together.
  for (const auto& [nombre, s] : etapas) std::printf("  %-9s %7.1f ms per run\n", nombre.c_str(), 1000.0 * s / 3.0);
  std::printf("cache hit / leer_json: %.2f (%.3f ms / %.3f ms)\n", acierto / lectura, acierto, lectura);
  return 0;
}
