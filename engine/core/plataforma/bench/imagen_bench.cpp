// The picture measures of every analysed frame, on a 320 x 180 gray quality frame of noise, each
// against OpenCV's own form of the same value measured in the same run: the sum of differences
// of two frames against cv::norm's L1 distance, the variance of the Laplacian against the
// Laplacian to 64 bits. "ratio" = this case's mean time / its baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "plataforma/imagen.h"

namespace {

const cv::Mat& cuadro(int semilla) {
  static std::map<int, cv::Mat> hechos;
  auto [it, nuevo] = hechos.try_emplace(semilla);
  if (nuevo) {
    it->second.create(180, 320, CV_8UC1);
    cv::RNG(static_cast<std::uint64_t>(semilla)).fill(it->second, cv::RNG::UNIFORM, 0, 256);
  }
  return it->second;
}

std::map<std::string, double>& medias() {
  static std::map<std::string, double> m;
  return m;
}

template <class F>
void medir(benchmark::State& st, const std::string& nombre, const std::string& base, F&& f) {
  double total = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double media = total / static_cast<double>(st.iterations());
  medias()[nombre] = media;
  st.counters["us"] = media * 1e6;
  if (auto it = medias().find(base); it != medias().end() && it->second > 0) st.counters["ratio"] = media / it->second;
}

void BM_Diferencias_NormaOpenCV(benchmark::State& st) {
  medir(st, "norma", "norma", [] { return cv::norm(cuadro(1), cuadro(2), cv::NORM_L1); });
}
void BM_Diferencias_Suma(benchmark::State& st) {
  medir(st, "suma", "norma", [] { return plataforma::suma_diferencias(cuadro(1), cuadro(2)); });
}

double laplaciano_64(const cv::Mat& g) {
  cv::Mat l;
  cv::Laplacian(g, l, CV_64F);
  cv::Scalar media, desv;
  cv::meanStdDev(l, media, desv);
  return desv[0] * desv[0];
}
void BM_Laplaciano_64Bits(benchmark::State& st) {
  medir(st, "laplaciano_64", "laplaciano_64", [] { return laplaciano_64(cuadro(1)); });
}
void BM_Laplaciano_16Bits(benchmark::State& st) {
  medir(st, "laplaciano", "laplaciano_64", [] { return plataforma::varianza_laplaciano(cuadro(1)); });
}

}  // namespace

BENCHMARK(BM_Diferencias_NormaOpenCV)->Iterations(20000);
BENCHMARK(BM_Diferencias_Suma)->Iterations(20000);
BENCHMARK(BM_Laplaciano_64Bits)->Iterations(3000);
BENCHMARK(BM_Laplaciano_16Bits)->Iterations(3000);
BENCHMARK_MAIN();
