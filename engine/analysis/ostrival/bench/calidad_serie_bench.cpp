// Cost of the quality series on 30 s of generated 320 x 180 grey frames at 25 fps with OpenCV's
// face cascade: faces counted on every frame (the baseline of each run) against faces counted only
// at the picks of the scenes (cuts every 7.5 s, or one scene for the whole stretch, where frames
// that wait longer than the series allows are counted anyway), on the caller's thread or on 2 face
// threads; and the cascade with OpenCV's thread pool against one thread per call. Wall and whole
// process CPU time; "ratio" = this case's CPU time / the every-frame count's, in the same run.
//   ostrival_calidad_serie_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <time.h>

#include <map>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "media/generador.h"
#include "ostrival/calidad_serie.h"

namespace {

constexpr double FPS = 25.0;

const std::vector<cv::Mat>& cuadros() {
  static const std::vector<cv::Mat> r = [] {
    medios_prueba::Video v;
    v.ancho = 1280;
    v.alto = 720;
    v.fps = "25";
    const char* patrones[] = {"testsrc2", "smptebars", "testsrc", "testsrc2"};
    for (const char* p : patrones) v.segmentos.push_back({p, 7.5});
    config::Video cap(medios_prueba::video(v).string());
    std::vector<cv::Mat> out;
    cv::Mat bgr, gris, chico;
    while (cap.read(bgr)) {
      cv::cvtColor(bgr, gris, cv::COLOR_BGR2GRAY);
      cv::resize(gris, chico, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
      out.push_back(chico.clone());
    }
    return out;
  }();
  return r;
}

double cpu_proceso() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::map<int, double>& base_cpu() {
  static std::map<int, double> m;  // per thread setting: CPU seconds per run of the every-frame count
  return m;
}

// range(0): 0 every frame, 1 scenes of 7.5 s, 2 one scene; range(1): face threads.
void BM_Serie(benchmark::State& st) {
  const auto& cs = cuadros();
  const int modo = static_cast<int>(st.range(0));
  const int hilos = static_cast<int>(st.range(1));
  const long long escena = modo == 1 ? static_cast<long long>(7.5 * FPS) : static_cast<long long>(cs.size());
  double cpu = 0;
  for (auto _ : st) {
    const double c0 = cpu_proceso();
    ostrival::SerieCalidad s(FPS, true, true, hilos);
    if (modo != 0) s.esperar_escenas();
    long long inicio = 0;
    for (size_t i = 0; i < cs.size(); ++i) {
      s.cuadro(cs[i]);
      const long long n = static_cast<long long>(i);
      if (modo != 0 && n > 0 && n % escena == 0) {
        s.fin_de_escena(inicio / FPS, n / FPS, n);
        inicio = n;
      }
    }
    if (modo != 0) s.fin_de_escena(inicio / FPS, static_cast<double>(cs.size()) / FPS, s.cuadros());
    s.terminar_caras();
    benchmark::DoNotOptimize(s.caras.data());
    cpu += cpu_proceso() - c0;
  }
  const double por_vez = cpu / static_cast<double>(st.iterations());
  if (modo == 0) base_cpu()[hilos] = por_vez;
  st.counters["cpu_s"] = por_vez;
  if (base_cpu().count(hilos)) st.counters["ratio"] = por_vez / base_cpu()[hilos];
}

// The cascade alone on every frame, with OpenCV's pool (range(0) = 0) or one thread (1).
void BM_Cascada(benchmark::State& st) {
  const auto& cs = cuadros();
  const int previos = cv::getNumThreads();
  if (st.range(0) == 1) cv::setNumThreads(1);
  double cpu = 0;
  for (auto _ : st) {
    const double c0 = cpu_proceso();
    long long n = 0;
    for (const auto& g : cs) n += static_cast<long long>(ostrival::detectar_caras(g).size());
    benchmark::DoNotOptimize(n);
    cpu += cpu_proceso() - c0;
  }
  cv::setNumThreads(previos);
  const double por_vez = cpu / static_cast<double>(st.iterations());
  st.counters["cpu_s"] = por_vez;
  if (st.range(0) == 0) base_cpu()[-1] = por_vez;
  else if (base_cpu().count(-1)) st.counters["ratio"] = por_vez / base_cpu()[-1];
}

}  // namespace

BENCHMARK(BM_Serie)
    ->ArgsProduct({{0, 1, 2}, {0, 2}})
    ->ArgNames({"modo", "hilos"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Cascada)->Arg(0)->Arg(1)->ArgName("un_hilo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
