// The background people stage with the HOG detector over 48 view frames of 640 x 360: measured in
// the writing thread (1 process) against 2 and 4 worker processes, in one run. Compare the
// frames-per-second counters of the three. Then the detector's own cost: one batch of those frames
// measured in turn on one thread (OpenCV's pool held to it, as in a worker), in frames per CPU
// second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "curvas/personas_fondo.h"
#include "curvas/temporales.h"
#include "media/generador.h"
#include "plataforma/imagen.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using namespace curvas;

constexpr int kCuadros = 48;

// The view frames, written once.
const fs::path& originales() {
  static const fs::path d = [] {
    const fs::path c = prueba::carpeta("personas-bench");
    fs::create_directories(c);
    medios_prueba::Video v;
    v.duracion = 2.0;
    v.ancho = 640;
    v.alto = 360;
    cv::VideoCapture cap(medios_prueba::video(v).string());
    cv::Mat f;
    for (int k = 0; k < kCuadros && cap.read(f); ++k) {
      char b[32];
      std::snprintf(b, sizeof b, "%07d.jpg", k * 10);
      plataforma::escribir_imagen(c / b, f);
    }
    return c;
  }();
  return d;
}

void etapa(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  long long cuadros = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path c = carpeta_temporal();
    fs::copy(originales(), fs::path(c) / "clip");
    st.ResumeTiming();
    PersonasDeFondo e(c, n);
    e.precalentar();
    e.clip(fs::path(c) / "clip");
    for (const auto& [_, en] : e.lotes())
      for (std::size_t b = 0; b < en.lotes.size(); ++b)
        cuadros += static_cast<long long>(e._cajas(en.lotes[b], en.marcas[b], 1e18).size());
    e.cerrar();
  }
  st.counters["cuadros/s"] = benchmark::Counter(static_cast<double>(cuadros), benchmark::Counter::kIsRate);
}
BENCHMARK(etapa)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void en_serie(benchmark::State& st) {
  const int antes = cv::getNumThreads();
  cv::setNumThreads(1);
  long long cuadros = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path c = carpeta_temporal();
    fs::copy(originales(), c);
    std::vector<std::string> lote;
    for (const auto& e : fs::directory_iterator(c)) lote.push_back(e.path().string());
    std::sort(lote.begin(), lote.end());
    st.ResumeTiming();
    cuadros += static_cast<long long>(_personas_lote(lote, 1).size());
    st.PauseTiming();
    borrar_temporal(c);
    st.ResumeTiming();
  }
  cv::setNumThreads(antes);
  st.counters["cuadros/s CPU"] = benchmark::Counter(static_cast<double>(cuadros), benchmark::Counter::kIsRate);
}
BENCHMARK(en_serie)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  fs::remove_all(originales(), ec);
  return 0;
}
