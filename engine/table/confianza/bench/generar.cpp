// The report of a large synthetic project (3,000 video rows, 3,000 transcripts of 100 segments,
// 200 recorder records, 500 review items, 2,000 discards) against parsing its input files once
// each in the same run: the counter `veces_lectura` is generar's time over that reading time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "confianza/confianza.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "relojes/archivos.h"
#include "velandra/resultados.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

struct Grande {
  prueba::Carpeta tmp{"ruvo-confianza-bench"};
  fs::path d = tmp / "proyecto";
  std::vector<fs::path> archivos;

  Grande() {
    std::vector<std::pair<std::string, std::string>> camaras;
    for (int c = 0; c < 4; ++c) {
      const fs::path carpeta = tmp / ("cam" + std::to_string(c));
      fs::create_directories(carpeta);
      camaras.emplace_back("Cámara " + std::string(1, static_cast<char>('A' + c)), carpeta.string());
    }
    proyecto::crear(d, "Boda grande", camaras);

    Json fa = Json::object(), tr = Json::object(), timeline = Json::array(), descartes = Json::array();
    for (int v = 0; v < 3000; ++v) {
      const std::string ruta = "/m/cam" + std::to_string(v % 4) + "/C" + std::to_string(v) + ".MP4";
      Json escenas = Json::array();
      for (int e = 0; e < 6; ++e) escenas.push_back({{"start_time", e * 10.0}, {"end_time", e * 10.0 + 10.0}});
      fa[ruta] = {{"type", "video"}, {"scenes", escenas}, {"metadata", {{"duration_seconds", 60.0}}}};
      Json segs = Json::array();
      for (int s = 0; s < 100; ++s)
        segs.push_back({{"start", s * 0.6}, {"end", s * 0.6 + 0.5}, {"text", "hola a todos los presentes"},
                        {"avg_logprob", -0.3}, {"no_speech_prob", 0.1}, {"compression_ratio", 1.2}});
      tr[ruta] = {{"language", v % 3 ? "es" : "en"}, {"full_text", ""}, {"segments", segs}, {"error", nullptr}};
      if (v < 600)
        timeline.push_back({{filas::kVideo, ruta}, {"start", 0.0}, {"end", 5.0}, {"is_speech", v % 5 == 0}});
    }
    for (int i = 0; i < 2000; ++i)
      descartes.push_back({{filas::kVideo, "/m/cam1/C" + std::to_string(1000 + i) + ".MP4"}, {"start", 10.0}, {"end", 14.0},
                           {"reason", i % 2 ? "movido" : "luz"}, {"duration", 4.0}});
    herramientas::escribir_json(d / "footage_analysis.json", fa, herramientas::kFormaIndent2);
    herramientas::escribir_json(d / "transcripts.json", tr, herramientas::kFormaIndent2Utf8);
    herramientas::escribir_json(d / "edit_plan.json", Json{{"timeline", timeline}, {"discard_log", descartes}},
                                herramientas::kFormaIndent2);

    Json fichas = Json::object();
    for (int i = 0; i < 200; ++i)
      fichas["/audio/MIC_" + std::to_string(1000 + i) + ".WAV"] = {
          {"clase", i % 4 ? "voz" : "sin_voz"},
          {"anclaje", {{"estado", i % 3 ? "anclado" : "sin_anclar"}}},
          {"sincronia", {{"estado", "aproximado"}, {"detalle", {{"cam0", {{"estado", "fino"}, {"residuo_s", 0.001}, {"de", 9}}}}}}}};
    velandra::guardar_velandra(d, fichas);

    Json revisar = Json::array();
    for (int i = 0; i < 500; ++i) revisar.push_back({{"c", i % 2 ? "video_ilegible" : "hora_dudosa"}, {"n", "C" + std::to_string(i)}});
    herramientas::escribir_json(d / "mesa.json", Json{{"revisar", revisar}, {"discursos", Json::array()}},
                                herramientas::kFormaUtf8);
    archivos = {d / "proyecto.json", d / "edit_plan.json", d / "footage_analysis.json", d / "transcripts.json",
                d / "mesa.json",     d / "velandra.json"};
  }
};

Grande& grande() {
  static Grande g;
  return g;
}

double segundos_lectura() {
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& p : grande().archivos) benchmark::DoNotOptimize(herramientas::leer_json(p));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Generar(benchmark::State& state) {
  Grande& g = grande();
  double total = 0.0, lectura = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(confianza::generar(g.d));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    lectura += segundos_lectura();
    state.ResumeTiming();
  }
  state.counters["veces_lectura"] = total / lectura;
}
BENCHMARK(BM_Generar)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
