// The recorder-folder stage against its baselines, each measured in the same run:
//  - the batch transcription of 6 calls on a CPU-bound fake recogniser in n worker processes
//    against the same calls one after another (counter "ratio": serial time over batch time);
//  - the classification of a folder of noise recordings against the bare ffmpeg decoding of the
//    same files at 16 kHz (counter "ratio": classification over decoding). The folder is 4 × 120 s
//    unless RUVO_BENCH_CARPETA gives "<files>x<seconds>" (20x600 for the full size).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ajustes_base/ajustes.h"
#include "media/generador.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "transcriptor/transcriptor.h"
#include "velandra/clasificar.h"
#include "velandra/transcribir.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using Reloj = std::chrono::steady_clock;

// About 1.5 s of arithmetic per call (well above the cost of starting a worker), whatever the file.
class Ocupado : public transcriptor::Modelo {
 public:
  transcriptor::Resultado transcribe(const transcriptor::Audio&, const transcriptor::OpcionesTranscripcion& o) override {
    double x = 0.0;
    for (long i = 1; i < 600'000'000; ++i) x += std::sqrt(static_cast<double>(i));
    transcriptor::Info info;
    info.language = o.language.value_or("es");
    return {{{0.0, 1.0, "hola " + std::to_string(static_cast<long long>(x) % 7), -0.1, 0, 0}}, info};
  }
};

std::unique_ptr<transcriptor::Modelo> cargar_ocupado(const std::string&, std::int64_t) {
  return std::make_unique<Ocupado>();
}

// The workers load the same busy model through this program's start-up.
constexpr const char* kInicioOcupado = "bench.whisper_ocupado";
[[maybe_unused]] const bool inicio_ocupado = [] {
  plataforma::registrar_inicializador(
      kInicioOcupado, [](const std::string& argumento) { velandra::iniciar_trabajador(argumento, cargar_ocupado); });
  return true;
}();

double segundos(Reloj::time_point desde) { return std::chrono::duration<double>(Reloj::now() - desde).count(); }

void BM_precalcular(benchmark::State& state) {
  const std::string procesos = std::to_string(3 * state.range(0));  // a third of it are Whisper's
  ::setenv("RUVO_WORKERS", procesos.c_str(), 1);
  std::vector<velandra::Llamada> ll;
  for (int i = 0; i < 6; ++i) ll.push_back({"/g/" + std::to_string(i) + ".wav", 0.0, 10.0, false, std::nullopt});
  double serie = 0.0, lote = 0.0;
  for (auto _ : state) {
    auto t = velandra::nuevo_transcriptor("base", false, {cargar_ocupado, kInicioOcupado});
    auto a = Reloj::now();
    for (const auto& l : ll) benchmark::DoNotOptimize(t->transcribir(l));
    serie += segundos(a);
    a = Reloj::now();
    t->precalcular(ll, {});
    for (const auto& l : ll) benchmark::DoNotOptimize(t->transcribir(l));
    lote += segundos(a);
  }
  state.counters["procesos"] = velandra::procesos_whisper();
  state.counters["ratio"] = serie / lote;
}
BENCHMARK(BM_precalcular)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

class Siempre : public velandra::Transcriptor {
 public:
  Json transcribir(const velandra::Llamada&) override {
    return {{"texto", "2-3-4 --"}, {"idioma", "en"}, {"confianza", 0.2}};
  }
};

void BM_clasificar_carpeta(benchmark::State& state) {
  int n = 4;
  double largo = 120.0;
  if (const char* v = config::ajuste("RUVO_BENCH_CARPETA")) std::sscanf(v, "%dx%lf", &n, &largo);
  prueba::Carpeta d;
  for (int i = 0; i < n; ++i) {
    const fs::path f = medios_prueba::por_ffmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=c=pink:a=0.1:r=48000:s=" + std::to_string(i + 1) + ":d=" + std::to_string(largo), "-ac",
         "1", "-c:a", "pcm_s16le"},
        ".wav");
    fs::copy_file(f, d / ("r" + std::to_string(i) + ".wav"));
  }
  double clasificar = 0.0, decodificar = 0.0;
  for (auto _ : state) {
    auto a = Reloj::now();
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(velandra::pcm(d / ("r" + std::to_string(i) + ".wav")));
    decodificar += segundos(a);
    Siempre t;
    a = Reloj::now();
    benchmark::DoNotOptimize(velandra::clasificar_carpeta(d.ruta(), &t));
    clasificar += segundos(a);
  }
  state.counters["archivos"] = n;
  state.counters["ratio"] = clasificar / decodificar;
}
BENCHMARK(BM_clasificar_carpeta)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
