// One live-view frame of a light file (640 x 360, a key frame every second as in a viewer copy,
// or every ten seconds as in a camera's own file, asked far into a group), from the request to
// the end of its fetch: read in the engine's process beside the ffmpeg child that reads the
// footage, measured in the same run: "ratio" = in-process time / child time. The time a quick
// cut has left to show its frame.
//   vista_copia_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "media/generador.h"
#include "medios/indice.h"
#include "prueba/carpeta.h"
#include "vista/vista.h"

namespace {

namespace fs = std::filesystem;

struct Copia {
  prueba::Carpeta dir{"vista-bench"};
  std::string video;
  explicit Copia(int gop) {
    medios_prueba::Video v;
    v.duracion = 30.0;
    v.ancho = 640;
    v.alto = 360;
    v.gop = gop;
    video = medios_prueba::video(v).string();
    herramientas::Json indice = herramientas::Json::object();
    indice[video] = medios::entrada_nueva("k");
    indice[video]["directo"] = true;
    medios::guardar_indice(dir.ruta(), indice);
    auto& s = vista::_servicios();
    static double reloj = 0.0;
    s.reloj = [] { return reloj += 100.0; };
    s.activo = [] { return true; };
    s.ultima_vista = [] { return 0.0; };
  }
};

Copia& copia(int gop) {
  static std::map<int, std::unique_ptr<Copia>> copias;
  auto& c = copias[gop];
  if (!c) c = std::make_unique<Copia>(gop);
  return *c;
}

// Seconds from the request to the end of its fetch: from the copy in the process, or (out of
// the builder's curve mode) from the same file by the ffmpeg child.
double un_cuadro(int gop, bool de_copia) {
  Copia& c = copia(gop);
  const std::string d = c.dir.ruta().string();
  const auto t0 = std::chrono::steady_clock::now();
  vista::plano(c.video, 18.8, herramientas::Json{{"decision", "elegido"}},
               {[d] { return std::optional<std::string>(d); }, [de_copia](const std::string&) { return de_copia; }});
  if (!vista::_esperar(60.0)) throw std::runtime_error("la búsqueda no terminó");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DeLaCopia(benchmark::State& st) {
  double base = 1e9;
  const int gop = static_cast<int>(st.range(0));
  for (int i = 0; i < 5; ++i) base = std::min(base, un_cuadro(gop, false));
  double total = 0.0;
  int n = 0;
  for (auto _ : st) {
    total += un_cuadro(gop, true);
    ++n;
  }
  st.counters["ratio"] = total / n / base;
  st.counters["ffmpeg_ms"] = base * 1000.0;
}

void BM_DeFfmpeg(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(un_cuadro(static_cast<int>(st.range(0)), false));
}

}  // namespace

BENCHMARK(BM_DeLaCopia)->Arg(25)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeFfmpeg)->Arg(25)->Arg(250)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
