// The search of a 15 s clip through a 2-hour recording (room noise with 20 minutes of speech in
// its middle hour), against one bare decode of that file at the search rate in the same run:
// "razon" is how many bare decodes the search costs. The recording is written once into a
// temporary folder and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "enlaces/buscar.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/tests/fixturas.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLargo = 2 * 3600.0;
constexpr double kVozEn = 3000.0;  // file second where the speech starts
constexpr double kClipEn = 743.2;  // speech second where the clip starts

struct Grabacion {
  fs::path ruta, clip;
  Grabacion() {
    const fs::path voz = velandra::prueba::voz(1200.0, 11);
    const fs::path dir = prueba::carpeta("ruvo-bench-enlaces");
    fs::create_directories(dir);
    ruta = dir / "grabadora.wav";
    correr({"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y", "-i", "file:" + voz.string(), "-f", "lavfi",
            "-i", "anoisesrc=color=pink:amplitude=0.02:sample_rate=16000:seed=3:duration=" + std::to_string(kLargo),
            "-filter_complex",
            "[0:a]aresample=16000,aecho=0.9:0.9:40|75:0.35|0.2,adelay=" + std::to_string(static_cast<int>(kVozEn * 1000)) +
                "[v];[1:a][v]amix=inputs=2:duration=first[o]",
            "-map", "[o]", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", "file:" + ruta.string()});
    clip = medios_prueba::por_ffmpeg({"-ss", "743.200", "-t", "15.000", "-i", "file:" + voz.string(), "-ac", "1",
                                      "-ar", "48000", "-c:a", "pcm_s16le"},
                                     "wav");
  }
  ~Grabacion() { fs::remove_all(ruta.parent_path()); }
  static void correr(const std::vector<std::string>& argv) {
    plataforma::OpcionesProceso op;
    op.capturar_error = true;
    const auto r = plataforma::ejecutar(argv, op);
    if (r.codigo != 0) throw std::runtime_error("ffmpeg: " + r.error);
  }
};

const Grabacion& grabacion() {
  static const Grabacion g;
  return g;
}

double segundos(auto&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BuscarEnDosHoras(benchmark::State& state) {
  const Grabacion& g = grabacion();
  double decodificar = 0.0, buscar = 0.0;
  herramientas::Json r;
  for (auto _ : state) {
    decodificar += segundos(
        [&] { benchmark::DoNotOptimize(velandra::pcm(g.ruta, 0.0, std::nullopt, enlaces::SR_BUSQUEDA)); });
    buscar += segundos([&] { r = enlaces::buscar(g.clip, g.ruta); });
  }
  const bool en_su_lugar = r.value("ok", false) && std::abs(r["pos_s"].get<double>() - (kVozEn + kClipEn)) < 0.001;
  if (!en_su_lugar) state.SkipWithError(("el clip no quedó en su lugar: " + r.dump()).c_str());
  state.counters["razon"] = buscar / decodificar;
  state.counters["decodificar_s"] = decodificar / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuscarEnDosHoras)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
