// The directed music version of a 300-clip cut with two songs, warm caches (the clip profiles and
// the songs' analyses current, so nothing is decoded), with its style check; beside one parse of
// clip_profiles.json.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "holvendra/holvendra.h"
#include "media/generador.h"
#include "ostrival/orientacion_detector.h"
#include "prueba/carpeta.h"
#include "quibrano/perfil_clip.h"
#include "quistora/quistora.h"
#include "trivasco/tests/cancion_prueba.h"
#include "trivasco/trivasco.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

struct Proyecto {
  fs::path dir = prueba::carpeta("holvendra-bench");
  Json plan;
  trivasco::Director director = holvendra::director({quistora::evaluador(), std::nullopt, quibrano::personas_con(ostrival::get_detr_model)});
  // Builds the songs, the clips and their stored profiles once, so that the benchmarks find the
  // profiles already written in `dir`.
  Proyecto() {
    trivasco_prueba::dos_canciones(dir);
    // 300 clips of 30 generated videos, ten windows each.
    std::vector<fs::path> videos;
    // The width grows by 16 per video, so the 30 descriptions all differ.
    for (int v = 0; v < 30; ++v)
      videos.push_back(medios_prueba::video({.duracion = 40.0, .ancho = 320 + 16 * v, .alto = 180,
                                             .patron = v % 2 ? "smptebars" : "testsrc2"}));
    Json tl = Json::array();
    for (int i = 0; i < 300; ++i) {
      // i % 30 picks the video and i / 30 its window: clip 65 is video 5 from 8 s, lasting 2.5 + 2
      // * 0.37 = 3.24 s.
      const double d = 2.5 + (i % 7) * 0.37, s = (i / 30) * 4.0;
      // The second half has a speech clip before every four dance clips, which splits it into many
      // short music blocks.
      const char* sec = i < 150 ? "ceremony" : (i % 5 == 0 ? "speech" : "dance");
      tl.push_back({{filas::kVideo, videos[i % 30].string()}, {"section", sec}, {"start", s}, {"end", s + d},
                    {"duration", d}, {"score", ((i * 37) % 100) / 100.0}, {"is_speech", std::string(sec) == "speech"}});
    }
    plan = {{"version", 1}, {"timeline", tl}, {"cut_rules", {{"min_clip_duration_seconds", 2.0}}}};
    std::ostringstream nada;
    quibrano::ensure_clip_profiles(plan, dir, quibrano::personas_con(ostrival::get_detr_model), false, nada);
  }
};

Proyecto& proyecto() {
  // Built on the first call, which each benchmark makes before its timed loop.
  static Proyecto p;
  return p;
}

void BM_EnsureMusicDirected(benchmark::State& state) {
  auto& p = proyecto();
  std::ostringstream nada;
  // The planner prints to std::cout. The old buffer must be put back after the loop, or the
  // benchmark's own report would go to `nada`.
  auto* antes = std::cout.rdbuf(nada.rdbuf());
  for (auto _ : state) {
    const Json r = trivasco::ensure_music(p.plan, p.dir, p.director);
    // Any other mode means the directed plan was not what got timed.
    if (r["music"]["mode"] != "directed") state.SkipWithError("the directed planner failed");
    nada.str("");
  }
  std::cout.rdbuf(antes);
}
BENCHMARK(BM_EnsureMusicDirected)->Unit(benchmark::kMillisecond);

void BM_ParseClipProfiles(benchmark::State& state) {
  auto& p = proyecto();
  for (auto _ : state) benchmark::DoNotOptimize(herramientas::leer_json(p.dir / "clip_profiles.json"));
}
BENCHMARK(BM_ParseClipProfiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
