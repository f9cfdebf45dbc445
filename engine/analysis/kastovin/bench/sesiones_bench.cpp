// Sessions and event context over a large project (10,000 rows, 100,000 scenes), each against
// parsing the same footage_analysis.json text in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "contexto/contexto.h"
#include "herramientas/json.h"
#include "kastovin/sesiones.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Eight cameras over three days; one row in twenty is a photo; ten scenes per row.
const Json& filas() {
  // Built once, on the first call, and shared by reference; a benchmark that changes rows must
  // take its own copy.
  static const Json fa = [] {
    Json r = Json::object();
    const double t0 = 1714550400.0;
    for (int i = 0; i < 10000; ++i) {
      // Each run of 24 rows covers every pair of camera and day once, so no path repeats. Row 39
      // gives camera 7, day 1 and order 1, and since 39 % 20 is 19 it is the photo
      // /eventos/boda/cam7/dia1/C1001.jpg.
      const int cam = i % 8, dia = (i / 8) % 3, orden = i / 24;
      const bool foto = i % 20 == 19;
      const std::string ruta = "/eventos/boda/cam" + std::to_string(cam) + "/dia" + std::to_string(dia) + "/C" +
                               std::to_string(1000 + orden) + (foto ? ".jpg" : ".MP4");
      Json escenas = Json::array();
      for (int s = 0; s < 10; ++s)
        escenas.push_back({{"scene_index", s}, {"start_time", s * 6.0}, {"end_time", s * 6.0 + 6.0},
                           {"motion_score", (i * 7 + s * 13) % 60 + 0.5}, {"face_count", (i + s) % 3}, {"quality", "good"}});
      // Clips of one camera start 70 s apart and last 60 s. The last order is 416, so a day's
      // starts span about 8.1 hours and leave a pause of almost 16 hours before the next day, well
      // over the 4 hours at which detection splits sessions.
      r[ruta] = {{"filename", fs::path(ruta).filename().string()},
                 {"type", foto ? "photo" : "video"},
                 {"camera_id", "cam_" + std::to_string(cam)},
                 {"recording_start_time", t0 + dia * 86400.0 + orden * 70.0 + cam * 3.0},
                 {"time_source", "creation_time_utc"},
                 {"metadata", {{"duration_seconds", 60.0}, {"modelo_camara", cam < 4 ? "Canon R5" : "Sony FX3"}}},
                 {"scenes", escenas}};
    }
    return r;
  }();
  return fa;
}

const std::string& texto() {
  // Made from the same rows the other benchmarks use, so the parsing time is a baseline for the
  // same data.
  static const std::string t = herramientas::volcar(filas(), herramientas::kFormaIndent2);
  return t;
}

void BM_LeerFootageAnalysis(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(herramientas::cargar(texto()));
}

// The null manifest selects detection. Each pass first drops the sessions the previous one stored
// in the video rows, so every iteration detects afresh on the one copy. The log goes nowhere, but
// writing session_report.json is part of the measured time.
void BM_AsignarSesiones(benchmark::State& st) {
  kastovin::ServiciosSesiones servicios;
  servicios.registro = [](kastovin::Nivel, const std::string&) {};
  const fs::path dir = prueba::carpeta("sesiones-bench");
  fs::create_directories(dir);
  Json fa = filas();
  for (auto _ : st) {
    kastovin::asignar_sesiones(fa, dir, nullptr, servicios);
    benchmark::DoNotOptimize(fa);
  }
  fs::remove_all(dir);
}

void BM_GruposCamara(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(contexto::grupos_camara(filas()));
}

void BM_GroupFiles(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(contexto::group_files(filas()));
}

void BM_GroupMotion(benchmark::State& st) {
  // Grouped before the loop, so that only group_motion is timed.
  const contexto::Contextos g = contexto::group_files(filas());
  for (auto _ : st) benchmark::DoNotOptimize(contexto::group_motion(filas(), g));
}

}  // namespace

BENCHMARK(BM_LeerFootageAnalysis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsignarSesiones)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GruposCamara)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupMotion)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
