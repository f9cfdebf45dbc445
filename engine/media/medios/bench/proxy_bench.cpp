// Viewer-copy encoding speed (times real time) for the x264 presets worth considering, on a
// generated 1080p clip with sound. Run: medios_proxy_bench [--benchmark_repetitions=3]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "media/generador.h"
#include "medios/ajustes.h"
#include "medios/proxy.h"
#include "medios/sonda.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

// The benchmark argument is an index into this table, so its length must match the DenseRange at
// the registration below.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster"};
constexpr double kDuracion = 10.0;

// The clip is generated on the first call and shared by the later presets, so they all encode the
// same input.
const fs::path& fuente() {
  static const fs::path f = [] {
    medios_prueba::Video v;
    v.duracion = kDuracion;
    v.ancho = 1920;
    v.alto = 1080;
    v.fps = "30000/1001";
    v.audio.tipo = medios_prueba::TipoAudio::seno;
    return medios_prueba::video(v);
  }();
  return f;
}

// Times the real viewer-copy command with only its preset value exchanged, so the remaining
// arguments stay those the engine uses.
void BM_copia_visor(benchmark::State& state) {
  const std::string preset = kPresets[state.range(0)];
  const fs::path origen = fuente();
  const auto j = medios::_sonda(origen.string());
  const fs::path salida = prueba::carpeta("medios-bench") / (preset + ".mp4");
  auto cmd = medios::comando_proxy(origen.string(), salida, 0, j);
  auto it = std::find(cmd.begin(), cmd.end(), "-preset");
  // The increment inside the condition moves from "-preset" to its value, which is then
  // overwritten. An encoder without that option ends the benchmark with a message.
  if (it == cmd.end() || ++it == cmd.end()) {
    state.SkipWithError("el codificador no es libx264");
    return;
  }
  *it = preset;
  auto cpu_hijos = [] {
    // RUSAGE_CHILDREN is a running total over children already waited for, so a use has to be the
    // difference of two readings.
    rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  };
  double segundos = 0.0;
  // Read after the clip has been generated and probed, which keeps the cost of those steps out of
  // the figure.
  const double cpu0 = cpu_hijos();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    plataforma::OpcionesProceso op;
    op.capturar_error = true;
    auto r = plataforma::ejecutar(cmd, op);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.codigo != 0) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    // UseManualTime takes the duration from here; without this call the iteration would have no
    // time.
    state.SetIterationTime(s);
    segundos += s;
  }
  state.SetLabel(preset);
  // Two iterations of the 10 s clip encoded in 4 s altogether give 20 / 4 = 5 times real time.
  state.counters["x_tiempo_real"] =
      benchmark::Counter(kDuracion * static_cast<double>(state.iterations()) / segundos);
  // CPU seconds of the encoder per second of video: steadier than wall time on a busy machine.
  state.counters["cpu_por_s"] = (cpu_hijos() - cpu0) / (kDuracion * static_cast<double>(state.iterations()));
  // The iterations write to the same path, so this is the size of the last copy.
  state.counters["MB"] = static_cast<double>(fs::file_size(salida)) / 1e6;
  std::error_code ec;
  fs::remove(salida, ec);
}

// One run per preset index, 0 to 3, with two encodes each.
BENCHMARK(BM_copia_visor)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
