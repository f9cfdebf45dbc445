// The movement measure of the sampler's frames of a pan (480 × 270 gray, one every 0.25 s):
// each frame prepared once for its two pairs, against the per-pair formula that converts and
// transforms both frames of every pair, on the same frames in the same run. Decoding is left out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>

#include "movimiento_formula.h"
#include "perfiles_clips.h"
#include "quibrano/movimiento_medida.h"

namespace {

const std::vector<cv::Mat>& cuadros() {
  static const auto c = quibrano::_mov_grises(quibrano_prueba::pan().string(), 0.0, 5.5, 0.25);
  return c;
}

// Seconds per sample of each case.
std::map<std::string, double> g_segundos;

void medir(benchmark::State& st, const std::string& nombre, bool por_par) {
  double total = 0;
  long long muestras = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (por_par) {
      for (size_t i = 0; i + 1 < cuadros().size(); ++i)
        benchmark::DoNotOptimize(quibrano_prueba::formula_por_par(cuadros()[i], cuadros()[i + 1]));
    } else {
      std::optional<quibrano::CuadroMov> prev;
      for (const cv::Mat& g : cuadros()) {
        quibrano::CuadroMov c(g);
        if (prev) benchmark::DoNotOptimize(quibrano::medir_par(*prev, c));
        prev = std::move(c);
      }
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    muestras += static_cast<long long>(cuadros().size()) - 1;
  }
  g_segundos[nombre] = total / double(muestras);
  st.counters["ms_por_muestra"] = 1000.0 * g_segundos[nombre];
}

void BM_FormulaPorPar(benchmark::State& st) { medir(st, "por_par", true); }
void BM_Muestreo(benchmark::State& st) { medir(st, "muestreo", false); }

BENCHMARK(BM_FormulaPorPar)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Muestreo)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (cuadros().size() < 2) {
    std::cerr << "sin cuadros\n";
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  if (g_segundos.count("por_par") && g_segundos.count("muestreo"))
    std::cout << "sampler / per-pair formula (time per sample): " << g_segundos["muestreo"] / g_segundos["por_par"]
              << "\n";
  return 0;
}
