// Cost of listing a large footage tree and of the per-camera rotation consensus over a large
// analysis.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ostrival/footage_files.h"
#include "ostrival/orientacion_consenso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Cameras x days x clips, with twins, hidden files and a saved project inside.
fs::path arbol(int camaras, int dias, int clips) {
  // The tree is built on the first call only; later calls return the same folder and ignore their
  // arguments.
  static fs::path hecho;
  if (!hecho.empty()) return hecho;
  hecho = prueba::carpeta("ostrival-bench");
  for (int c = 0; c < camaras; ++c)
    for (int d = 0; d < dias; ++d) {
      fs::path dir = hecho / ("Cam " + std::to_string(c)) / ("Día " + std::to_string(d));
      fs::create_directories(dir);
      for (int k = 0; k < clips; ++k) {
        std::ofstream(dir / ("C" + std::to_string(k) + ".MP4")).put('x');
        // Each clip gets a "._" twin of the same extension, so 8 cameras, 3 days and 200 clips
        // make 4800 clips and 4800 twins for the listing to sort out.
        std::ofstream(dir / ("._C" + std::to_string(k) + ".MP4")).put('x');
      }
    }
  fs::create_directories(hecho / "Cam 0" / "evento" / "miniaturas");
  std::ofstream(hecho / "Cam 0" / "evento" / "proyecto.json") << "{}";
  for (int k = 0; k < clips; ++k) std::ofstream(hecho / "Cam 0" / "evento" / "miniaturas" / (std::to_string(k) + ".jpg")).put('x');
  return hecho;
}

void BM_ListarVideos(benchmark::State& st) {
  const fs::path raiz = arbol(8, 3, 200);
  // Kept outside the loop so the counter can report how many files the last listing returned.
  size_t n = 0;
  for (auto _ : st) {
    auto l = ostrival::get_video_files(raiz, {});
    n = l.size();
    benchmark::DoNotOptimize(l);
  }
  st.counters["archivos"] = static_cast<double>(n);
}
BENCHMARK(BM_ListarVideos)->Unit(benchmark::kMillisecond);

void BM_ConsensoPorCamara(benchmark::State& st) {
  Json metas = Json::object();
  for (int i = 0; i < st.range(0); ++i) {
    // One clip in three has flag 0 and the others -90. As 3 and 20 share no factor, the flags mix
    // within each of the 20 cameras instead of splitting by camera; 1000 clips give 50 per camera.
    const int flag = i % 3 == 0 ? 0 : -90;
    metas["/ev/cam" + std::to_string(i % 20) + "/C" + std::to_string(i) + ".MP4"] = {
        {"rot_flag", flag}, {"video_rotation", 0}, {"rot_scores", {{"0", 1.0}, {"90", 2.0}, {"-90", 0.0}, {"180", 0.0}}}};
  }
  // The table is built before the loop, so only the consensus is timed.
  for (auto _ : st) benchmark::DoNotOptimize(ostrival::rotaciones_del_armado(metas));
}
BENCHMARK(BM_ConsensoPorCamara)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
