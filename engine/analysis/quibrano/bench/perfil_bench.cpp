// The window profile of a 10 s span of a 4K clip (26 frames read, reduced and measured) against
// reading the same frames alone with `frames_en_indices`, in the same run: the ratio is the cost
// of the measures on top of decoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <map>

#include <opencv2/videoio.hpp>

#include "clips.h"
#include "config/video.h"
#include "quibrano/muestreo.h"
#include "quibrano/perfil_ventana.h"
#include "quibrano/tablas_perfil.h"

namespace {

const std::string& clip4k() {
  static const std::string ruta = [] {
    medios_prueba::Video v;
    v.duracion = 12.0;
    v.ancho = 3840;
    v.alto = 2160;
    v.fps = "25";
    v.gop = 50;
    return medios_prueba::video(v).string();
  }();
  return ruta;
}

constexpr double kInicio = 1.0, kFin = 11.0;
std::map<std::string, double> g_segundos;

void BM_SoloCuadros(benchmark::State& st) {
  const double fps = config::Video(clip4k(), cv::CAP_FFMPEG).get(cv::CAP_PROP_FPS);
  const auto idx = quibrano::_indices_tramo(kInicio, kFin, quibrano::frames_de_tramo(kFin - kInicio), fps);
  double total = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(quibrano::frames_en_indices(clip4k(), idx, fps));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_segundos["cuadros"] = total / double(st.iterations());
}

void BM_WindowProfile(benchmark::State& st) {
  double total = 0;
  for (auto _ : st) {
    quibrano::wp_reiniciar();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(quibrano::window_profile(clip4k(), kInicio, kFin));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_segundos["perfil"] = total / double(st.iterations());
}

BENCHMARK(BM_SoloCuadros)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowProfile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Warm the file cache and the reader pool, so neither case pays the first read.
  quibrano::window_profile(clip4k(), kInicio, kFin);
  quibrano::wp_reiniciar();
  benchmark::RunSpecifiedBenchmarks();
  if (g_segundos.count("cuadros") && g_segundos.count("perfil"))
    std::cout << "window_profile / frames_en_indices: " << g_segundos["perfil"] / g_segundos["cuadros"] << "\n";
  return 0;
}
