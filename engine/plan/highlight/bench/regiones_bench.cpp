// Highlight regions, handling zones and stable segments of one scene beside measuring its samples
// (sharpness, brightness and motion of 320 x 180 grey frames) in the same run:
// "ratio" = regions time / sample measuring time.
//   highlight_regiones_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "highlight/highlight.h"
#include "plataforma/imagen.h"

namespace {

// The frames are fixed once built; medir refills the samples and the motion line from them on each
// call.
struct Escena {
  std::vector<cv::Mat> cuadros;
  std::vector<highlight::MuestraCuadro> muestras;
  ostrival::LineaMovimiento linea;
};

// A scene of `n` samples 1/3 s apart: a sharp pattern that pans, with a shaky stretch.
Escena escena(int n) {
  Escena e;
  cv::Mat patron(180, 960, CV_8U);
  cv::randu(patron, 0, 255);
  cv::GaussianBlur(patron, patron, cv::Size(3, 3), 0);
  for (int i = 0; i < n; ++i) {
    // The pan reaches at most 599 and the jitter adds at most 39, so the 320-pixel window ends by
    // column 958 of 960. The jitter runs in the last 40 of every 120 samples.
    const int x = (i * 7) % 600 + ((i / 40) % 3 == 2 ? (i * 37) % 40 : 0);
    e.cuadros.push_back(patron(cv::Rect(x, 0, 320, 180)).clone());
  }
  return e;
}

void medir(Escena& e) {
  e.muestras.clear();
  e.linea.clear();
  for (size_t i = 0; i < e.cuadros.size(); ++i) {
    const cv::Mat& g = e.cuadros[i];
    double mov = 0;
    if (i > 0) {
      cv::Mat d;
      cv::absdiff(g, e.cuadros[i - 1], d);
      // Mean grey difference from the previous frame, as a percentage of full scale; the first
      // frame keeps 0.
      mov = cv::mean(d)[0] / 255.0 * 100.0;
      // The motion is dated midway between its two frames: for i = 1 that is 1/6 s.
      e.linea.push_back({(static_cast<double>(i) - 0.5) / 3.0, mov});
    }
    e.muestras.push_back({static_cast<double>(i) / 3.0, plataforma::varianza_laplaciano(g), 1, mov, cv::mean(g)[0]});
  }
}

void destacar(const Escena& e, double fin) {
  highlight::Json serie = highlight::Json::array();
  // DoNotOptimize keeps the compiler from discarding work whose result is not used.
  benchmark::DoNotOptimize(highlight::extract_stable_segments(e.linea, 0, fin));
  const auto zonas = highlight::detect_camera_handling_zones(e.linea);
  benchmark::DoNotOptimize(highlight::_compute_highlight_regions(e.muestras, 0, fin, zonas, nullptr, &serie));
}

void BM_MedirMuestras(benchmark::State& st) {
  Escena e = escena(static_cast<int>(st.range(0)));
  for (auto _ : st) medir(e);
}

void BM_Regiones(benchmark::State& st) {
  Escena e = escena(static_cast<int>(st.range(0)));
  const double fin = static_cast<double>(st.range(0)) / 3.0;
  // The fastest of five rounds is the base, which dampens noise from the machine. These rounds
  // also fill the samples that destacar reads, so they must come before the timed loop.
  double base = 1e9;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    medir(e);
    base = std::min(base, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  double total = 0;
  long long n = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    destacar(e, fin);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  // Mean time of one regions pass divided by the best measuring time.
  st.counters["ratio"] = total / static_cast<double>(n) / base;
}

// At three samples a second, 180 and 1800 stand for scenes of one and ten minutes.
BENCHMARK(BM_MedirMuestras)->Arg(180)->Arg(1800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Regiones)->Arg(180)->Arg(1800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
