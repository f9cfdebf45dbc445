// Start-up of the engine program for its queries, against programs measured in the same run:
// `/bin/true` (a process start and nothing more) and `ffprobe -version` (a small command-line tool
// that maps the FFmpeg libraries). Each iteration starts the program once with its standard
// output and error on /dev/null and waits for it; the counter rss_mib is the child's peak resident
// memory (wait4). `ruvo estado` runs on a project generated, created and analysed (without
// transcription) before the measurements. After the runs, each engine query's time is printed as
// a ratio of both baselines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Salida {
  int estado = -1;
  long rss_kib = 0;
};

// Starts argv[0] with `argv` and waits; standard output and error go to /dev/null.
Salida correr(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, a[0], &acciones, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (e != 0) throw std::runtime_error("no se pudo lanzar " + argv[0]);
  int estado = 0;
  rusage uso{};
  while (::wait4(pid, &estado, 0, &uso) < 0) {
  }
  return {WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, uso.ru_maxrss};
}

void arranque(benchmark::State& state, std::vector<std::string> argv) {
  long pico = 0;
  for (auto _ : state) {
    const Salida s = correr(argv);
    if (s.estado != 0) {
      state.SkipWithError((argv[0] + " terminó con código " + std::to_string(s.estado)).c_str());
      break;
    }
    pico = std::max(pico, s.rss_kib);
  }
  state.counters["rss_mib"] = static_cast<double>(pico) / 1024.0;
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
    if (correr(paso).estado != 0) throw std::runtime_error("falló ruvo " + paso[1] + " al preparar el proyecto");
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
  const fs::path base = fs::temp_directory_path() / ("ruvo-arranque-" + std::to_string(::getpid()));
  fs::create_directories(base);
  int codigo = 0;
  try {
    const fs::path p = proyecto_analizado(base);
    const std::string ruvo = RUVO_PROGRAMA;
    const std::string ffprobe = herramientas::ruta("ffprobe");
    auto registrar = [](const char* nombre, std::vector<std::string> a) {
      benchmark::RegisterBenchmark(nombre, arranque, std::move(a))
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(2.0);
    };
    registrar("true", {"/bin/true"});
    registrar("ffprobe_version", {ffprobe, "-version"});
    registrar("ruvo_version", {ruvo, "version"});
    registrar("ruvo_estado", {ruvo, "estado", "--proyecto", p.string()});

    Recolector r;
    benchmark::RunSpecifiedBenchmarks(&r);
    const auto& ms = r.ms;
    if (ms.count("true") && ms.count("ffprobe_version")) {
      std::printf("\nstart-up as a ratio of the baselines (same run)\n");
      for (const char* n : {"ruvo_version", "ruvo_estado"}) {
        if (!ms.count(n)) continue;
        std::printf("  %-13s %8.2f ms   x%6.2f of /bin/true   x%5.2f of ffprobe -version\n", n, ms.at(n),
                    ms.at(n) / ms.at("true"), ms.at(n) / ms.at("ffprobe_version"));
      }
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
