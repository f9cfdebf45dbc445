// The classic music version of a 300-clip cut with two songs whose analyses are cached, beside
// reading those caches and footage_analysis.json alone (the floor of the stage's work).
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "brelondo/brelondo.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "prueba/carpeta.h"
#include "trivasco/tests/cancion_prueba.h"
#include "trivasco/trivasco.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Measures the whole music stage against plain reads of its input files, so that the difference
// shows the stage's own work. Both benchmarks use one project folder, built on the first call of
// proyecto() and before the timed loops, so its cost stays out of the figures.
struct Proyecto {
  fs::path dir = prueba::carpeta("trivasco-bench");
  Json plan;
  std::vector<fs::path> caches;
  Proyecto() {
    trivasco_prueba::dos_canciones(dir);
    for (const char* id : {"e", "p"}) caches.push_back(brelondo::ruta_cache(dir / (std::string(id) + ".wav")));
    Json tl = Json::array(), fa = Json::object();
    for (int i = 0; i < 300; ++i) {
      const std::string vf = "/v/toma" + std::to_string(i % 30) + ".mp4";
      // Lengths run from 2.5 to 2.5 + 6 * 0.37 = 4.72 s, so every clip starts above the 2.0 s
      // minimum in cut_rules.
      const double d = 2.5 + (i % 7) * 0.37;
      const char* sec = i < 150 ? "ceremony" : (i % 5 == 0 ? "speech" : "dance");
      tl.push_back({{filas::kVideo, vf}, {"section", sec}, {"start", 1.0}, {"end", 1.0 + d}, {"duration", d},
                    {"score", (i * 37) % 100}, {"is_speech", std::string(sec) == "speech"}});
      fa[vf] = {{"type", "video"}, {"metadata", {{filas::kDuracionS, 60.0}}}};
    }
    herramientas::escribir_json(dir / "footage_analysis.json", fa, herramientas::kFormaIndent2);
    plan = {{"timeline", tl}, {"cut_rules", {{"min_clip_duration_seconds", 2.0}}}};
  }
};

Proyecto& proyecto() {
  static Proyecto p;
  return p;
}

void BM_EnsureMusicClassic(benchmark::State& state) {
  auto& p = proyecto();
  std::ostringstream nada;
  // Keeps the stage's messages off the terminal. The old buffer must be put back before the
  // function returns, because nada is destroyed then and std::cout would point at a dead buffer.
  auto* antes = std::cout.rdbuf(nada.rdbuf());
  for (auto _ : state) {
    benchmark::DoNotOptimize(trivasco::ensure_music(p.plan, p.dir, [](const Json&, const fs::path&) { return Json(); }));
    // Emptied after each pass so that the collected text does not grow with the number of
    // iterations.
    nada.str("");
  }
  std::cout.rdbuf(antes);
}
BENCHMARK(BM_EnsureMusicClassic)->Unit(benchmark::kMillisecond);

void BM_ReadCachesAndAnalysis(benchmark::State& state) {
  auto& p = proyecto();
  for (auto _ : state) {
    for (const auto& c : p.caches) benchmark::DoNotOptimize(herramientas::leer_json(c));
    benchmark::DoNotOptimize(herramientas::leer_json(p.dir / "footage_analysis.json"));
  }
}
BENCHMARK(BM_ReadCachesAndAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
