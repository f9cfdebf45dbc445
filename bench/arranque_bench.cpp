// Start-up of the engine program for its queries, against programs measured in the same run:
// `/bin/true` (a process start and nothing more) and `ffprobe -version` (a small command-line tool
// that maps the FFmpeg libraries). `ruvo analizar` on a missing project loads the analysis and
// stops at its first check: its start, against the same start with OpenCV's video and image codec
// libraries mapped up front (preloaded), as the analysis mapped them before they became modules
// loaded at their first use. Each iteration starts the program once with its standard
// output and error on /dev/null and waits for it; the counter rss_mib is the child's peak resident
// memory (wait4). `ruvo estado` runs on a project generated, created and analysed (without
// transcription) before the measurements. After the runs, each engine query's time is printed as
// a ratio of both baselines.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "proceso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;

namespace {

void arranque(benchmark::State& state, std::vector<std::string> argv, int esperado) {
  double pico = 0;
  for (auto _ : state) {
    const banco::Medida s = banco::correr(argv);
    if (s.estado != esperado) {
      state.SkipWithError((argv[0] + " terminó con código " + std::to_string(s.estado)).c_str());
      break;
    }
    pico = std::max(pico, s.rss_mib);
  }
  state.counters["rss_mib"] = pico;
}

// A project on the sample event, created and analysed, in a folder of its own.
fs::path proyecto_analizado(const fs::path& base) {
  const auto ev = medios_prueba::evento_muestra(base / "evento");
  const fs::path p = base / "proyecto";
  fs::remove_all(p);
  const std::string ruvo = RUVO_PROGRAMA;
  const std::vector<std::vector<std::string>> pasos = {
      {ruvo, "crear", "--proyecto", p.string(), "--nombre", "Arranque", "--camara",
       "Cámara A=" + (ev.carpeta / "CamaraA").string(), "--camara", "Cámara B=" + (ev.carpeta / "CamaraB").string(),
       "--sin-transcribir"},
      {ruvo, "analizar", "--proyecto", p.string()}};
  for (const auto& paso : pasos) {
    if (banco::correr(paso).estado != 0) throw std::runtime_error("falló ruvo " + paso[1] + " al preparar el proyecto");
  }
  return p;
}

// Keeps the mean real time of every run to print the ratios at the end.
class Recolector : public benchmark::ConsoleReporter {
 public:
  Recolector() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (!r.error_occurred) ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path base = prueba::carpeta("ruvo-arranque");
  fs::create_directories(base);
  int codigo = 0;
  try {
    const fs::path p = proyecto_analizado(base);
    const std::string ruvo = RUVO_PROGRAMA;
    const std::string ffprobe = herramientas::ruta("ffprobe");
    auto registrar = [](const char* nombre, std::vector<std::string> a, int esperado = 0) {
      benchmark::RegisterBenchmark(nombre, arranque, std::move(a), esperado)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(2.0);
    };
    registrar("true", {"/bin/true"});
    registrar("ffprobe_version", {ffprobe, "-version"});
    registrar("ruvo_version", {ruvo, "version"});
    registrar("ruvo_estado", {ruvo, "estado", "--proyecto", p.string()});
    // Exits 1: the project is not there.
    const std::string falta = (base / "no_existe").string();
    registrar("ruvo_analizar", {ruvo, "analizar", "--proyecto", falta}, 1);
    registrar("ruvo_analizar_con_codecs",
              {"/usr/bin/env", std::string("LD_PRELOAD=") + OPENCV_VIDEO + ":" + OPENCV_CODECS, ruvo, "analizar",
               "--proyecto", falta},
              1);

    Recolector r;
    benchmark::RunSpecifiedBenchmarks(&r);
    const auto& ms = r.ms;
    if (ms.count("true") && ms.count("ffprobe_version")) {
      std::printf("\nstart-up as a ratio of the baselines (same run)\n");
      for (const char* n : {"ruvo_version", "ruvo_estado", "ruvo_analizar"}) {
        if (!ms.count(n)) continue;
        std::printf("  %-13s %8.2f ms   x%6.2f of /bin/true   x%5.2f of ffprobe -version\n", n, ms.at(n),
                    ms.at(n) / ms.at("true"), ms.at(n) / ms.at("ffprobe_version"));
      }
      if (ms.count("ruvo_analizar") && ms.count("ruvo_analizar_con_codecs"))
        std::printf("  ruvo_analizar x%.2f of the same start with the codec libraries mapped up front (%.2f ms)\n",
                    ms.at("ruvo_analizar") / ms.at("ruvo_analizar_con_codecs"), ms.at("ruvo_analizar_con_codecs"));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arranque_bench: %s\n", e.what());
    codigo = 1;
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  benchmark::Shutdown();
  return codigo;
}
