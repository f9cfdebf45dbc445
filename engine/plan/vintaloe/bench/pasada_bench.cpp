// The speaker check of one scene (8 frames read, HOG person detection, score) on generated 1080p
// and 4K clips, beside the bare decode of the same 8 frames measured in the same run:
// "ratio" = scene check time / decode time.
//   vintaloe_pasada_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>

#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "media/generador.h"
#include "vintaloe/vintaloe.h"

namespace {

const std::string& clip(int alto) {
  static std::map<int, std::string> hechos;
  auto it = hechos.find(alto);
  if (it != hechos.end()) return it->second;
  medios_prueba::Video v;
  v.alto = alto;
  v.ancho = alto * 16 / 9;
  v.duracion = 4;
  v.gop = 25;
  return hechos[alto] = medios_prueba::video(v).string();
}

void decodificar(const std::string& ruta) {
  config::Video cap(ruta, cv::CAP_FFMPEG);
  for (long long i : vintaloe::_indices_muestra(0.5, 3.5, 8, cap.get(cv::CAP_PROP_FPS))) {
    cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(i));
    cv::Mat f;
    cap.read(f);
    benchmark::DoNotOptimize(f.data);
  }
}

double segundos(const std::function<void()>& f) {
  double mejor = 1e9;
  for (int k = 0; k < 3; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    mejor = std::min(mejor, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return mejor;
}

void BM_DecodificarOcho(benchmark::State& st) {
  const std::string& ruta = clip(static_cast<int>(st.range(0)));
  for (auto _ : st) decodificar(ruta);
}

void BM_EscenaConHog(benchmark::State& st) {
  const std::string& ruta = clip(static_cast<int>(st.range(0)));
  ostrival::get_detr_model();  // loaded once per process, as in the engine
  const double base = segundos([&] { decodificar(ruta); });
  double total = 0;
  long long n = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto m = vintaloe::_sample_person_boxes(ruta, 0.5, 3.5, 8, ostrival::get_detr_model);
    benchmark::DoNotOptimize(vintaloe::scene_speaker_presence(*m.cajas, m.ancho, m.alto));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  st.counters["ratio"] = total / static_cast<double>(n) / base;
}

BENCHMARK(BM_DecodificarOcho)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscenaConHog)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
