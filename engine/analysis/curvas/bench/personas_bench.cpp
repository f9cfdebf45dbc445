// The background people stage with the HOG detector over 48 view frames of 640 x 360: measured in
// the writing thread (1 process) against 2 and 4 worker processes, in one run. Compare the
// frames-per-second counters of the three. Then the detector's own cost: one batch of those frames
// measured in turn on one thread (OpenCV's pool held to it, as in a worker), in frames per CPU
// second; and the detector's scan alone of a view as it is against the view enlarged to 853 x 480.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "curvas/personas_fondo.h"
#include "curvas/temporales.h"
#include "media/generador.h"
#include "ostrival/orientacion_detector.h"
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
    config::Video cap(medios_prueba::video(v).string());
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
    PersonasDeFondo e(c, ostrival::get_detr_model, n);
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
    cuadros += static_cast<long long>(_personas_lote(lote, 1, ostrival::get_detr_model).size());
    st.PauseTiming();
    borrar_temporal(c);
    st.ResumeTiming();
  }
  cv::setNumThreads(antes);
  st.counters["cuadros/s CPU"] = benchmark::Counter(static_cast<double>(cuadros), benchmark::Counter::kIsRate);
}
BENCHMARK(en_serie)->Unit(benchmark::kMillisecond)->Iterations(3);

// The detector alone on the same view frames (read once), on one thread: each view as it is (the
// people stage's scan) against the view enlarged to 853 x 480 (the scan of its earlier recipe), in
// frames per CPU second of the thread; the closing line gives the first's CPU over the second's.
double g_cpu_escaneo[2] = {0, 0};

double cpu_hilo() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void escaneo(benchmark::State& st, bool vista) {
  std::vector<cv::Mat> rgbs;
  for (const auto& e : fs::directory_iterator(originales())) {
    const auto img = plataforma::leer_imagen(e.path());
    if (!img) continue;
    rgbs.emplace_back();
    cv::cvtColor(*img, rgbs.back(), cv::COLOR_BGR2RGB);
  }
  const auto det = ostrival::detector_hog();
  const int antes = cv::getNumThreads();
  cv::setNumThreads(1);
  long long cuadros = 0, cajas = 0;
  double cpu = 0;
  for (auto _ : st) {
    const double c0 = cpu_hilo();
    for (const cv::Mat& m : rgbs)
      cajas += static_cast<long long>((vista ? det->predecir_vista(m, 0.5) : det->predecir(m, 0.5)).size());
    cpu += cpu_hilo() - c0;
    cuadros += static_cast<long long>(rgbs.size());
  }
  cv::setNumThreads(antes);
  g_cpu_escaneo[vista ? 0 : 1] = cpu / static_cast<double>(std::max(1LL, cuadros));
  st.counters["cuadros/s CPU"] = static_cast<double>(cuadros) / std::max(cpu, 1e-9);
  st.counters["cajas"] = static_cast<double>(cajas);
}
BENCHMARK_CAPTURE(escaneo, vista_tal_cual, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(escaneo, agrandada_853x480, false)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  curvas::registrar_tareas_personas(ostrival::get_detr_model);
  plataforma::modo_trabajador(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_cpu_escaneo[0] > 0 && g_cpu_escaneo[1] > 0)
    std::printf("people scan of a 640x360 view as it is against enlarged to 853x480, CPU: %.2f× (%.1f ms / %.1f ms a frame)\n",
                g_cpu_escaneo[0] / g_cpu_escaneo[1], g_cpu_escaneo[0] * 1000, g_cpu_escaneo[1] * 1000);
  std::error_code ec;
  fs::remove_all(originales(), ec);
  return 0;
}
