// Placing 20 marked pieces into the rows of a 3,000-video day (six cameras, two rows and one
// discard per video) with a measure that answers at once, as a ratio against parsing that day's
// analysis, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "filas/plan.h"
#include "firolento/firolento.h"
#include "herramientas/json.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

constexpr int kVideos = 3000;
constexpr int kCamaras = 6;
constexpr int kMarcados = 20;

struct Dia {
  prueba::Carpeta c{"firolento-bench"};
  std::string texto;  // footage_analysis.json
  Json fa;
  firolento::Filas filas;
  Json descartes = Json::array();
  Json lista = Json::array();

  Dia() {
    fa = Json::object();
    for (int i = 0; i < kVideos; ++i) {
      const int cam = i % kCamaras;
      const std::string v = (c.ruta() / ("CAM" + std::to_string(cam)) / ("C" + std::to_string(i) + ".mp4")).string();
      const double t0 = 1.7e9 + 40.0 * (i / kCamaras) + 3.0 * cam;
      fa[v] = {{"type", "video"}, {"camera_id", "cam_" + std::to_string(cam)}, {"recording_start_time", t0},
               {"metadata", {{"duration_seconds", 45.0}, {"width", 1920}, {"height", 1080}, {"video_rotation", 0}, {"fps", 25.0}}},
               {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 20.0}}, {{"start_time", 20.0}, {"end_time", 45.0}}})}};
      for (double a : {2.0, 24.0})
        filas.emplace_back(Json{{filas::kVideo, v}, {"scene_type", "general"}, {"score", 5.0}, {"is_speech", false}},
                           Json{{"start", a}, {"end", a + 12.0}});
      descartes.push_back({{filas::kVideo, v}, {"start", 15.0}, {"end", 20.0}, {"reason", "ventana_mala"}});
    }
    // Twenty marked pieces of camera 0 spread over the day, on disk.
    Json piezas = Json::array();
    for (int k = 0; k < kMarcados; ++k) {
      const int i = k * (kVideos / kMarcados) / kCamaras * kCamaras;
      const std::string v = (c.ruta() / "CAM0" / ("C" + std::to_string(i) + ".mp4")).string();
      c.escribir("CAM0/C" + std::to_string(i) + ".mp4", "x");
      piezas.push_back({{filas::kVideo, v}, {"por", "usuario"}});
    }
    lista.push_back({{"id", "m1"}, {"ts", 1}, {"piezas", piezas}});
    texto = herramientas::volcar(fa, herramientas::kFormaIndent2);
  }
};

Dia& dia() {
  static Dia d;
  return d;
}

void BM_LeerAnalisis(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(herramientas::cargar(dia().texto));
}
BENCHMARK(BM_LeerAnalisis)->Unit(benchmark::kMillisecond);

// The time of one parse of the day's analysis, the best of five.
double segundos_de_leer() {
  double mejor = 1e9;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(herramientas::cargar(dia().texto));
    mejor = std::min(mejor, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return mejor;
}

void BM_Aplicar(benchmark::State& st) {
  const double leer = segundos_de_leer();
  long long medidas = 0;
  double total = 0;
  const firolento::Medir medir = [&](const std::string&, double, const std::string&, double, double) {
    ++medidas;
    return Json{{"confianza", 0.9}};
  };
  for (auto _ : st) {
    st.PauseTiming();
    Json descartes = dia().descartes;
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(firolento::aplicar(dia().filas, dia().lista, dia().fa, descartes, {}, medir));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  st.counters["medidas"] = benchmark::Counter(static_cast<double>(medidas), benchmark::Counter::kAvgIterations);
  // Its time as a ratio of parsing the analysis it works on.
  st.counters["razon_contra_leer"] = total / static_cast<double>(st.iterations()) / leer;
}
BENCHMARK(BM_Aplicar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
