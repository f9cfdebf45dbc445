// The RF-DETR network at the published base size (random weights) on one 640 x 360 view frame,
// with 1 and 2 LibTorch threads, against OpenCV's HOG people detector on the same frame, in one
// run. Compare the frames-per-second counters; the last line prints each as a ratio to HOG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <torch/torch.h>

#include "config/video.h"
#include "media/generador.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "rfdetr/red.h"

namespace {

namespace fs = std::filesystem;

const fs::path& carpeta() {
  static const fs::path c = prueba::carpeta("rfdetr-bench");
  return c;
}

// The base-size checkpoint, written once by the tests' fixture script.
const fs::path& base() {
  static const fs::path p = [] {
    fs::create_directories(carpeta());
    const auto r = plataforma::ejecutar({"/usr/bin/python3", std::string(RFDETR_TESTS_DIR) + "/hacer_rfdetr.py",
                                         carpeta().string(), "--base"});
    if (r.codigo != 0) throw std::runtime_error("hacer_rfdetr.py --base falló");
    return carpeta() / "base.pth";
  }();
  return p;
}

// One RGB view frame of the generated test video.
const cv::Mat& cuadro() {
  static const cv::Mat m = [] {
    medios_prueba::Video v;
    v.duracion = 1.0;
    v.ancho = 640;
    v.alto = 360;
    config::Video cap(medios_prueba::video(v).string());
    cv::Mat f, rgb;
    if (!cap.read(f)) throw std::runtime_error("sin cuadro");
    cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
    return rgb;
  }();
  return m;
}

void contar(benchmark::State& st, long long n) {
  st.counters["cuadros/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

void hog(benchmark::State& st) {
  auto det = ostrival::detector_hog();
  long long n = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(det->predecir(cuadro(), 0.5));
    ++n;
  }
  contar(st, n);
}
BENCHMARK(hog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void rfdetr_base(benchmark::State& st) {
  const int hilos = static_cast<int>(st.range(0));
  auto det = rfdetr::detector_rfdetr(base().string(), "cpu", hilos);
  det->predecir(cuadro(), 0.5);  // first call outside the timing
  long long n = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(det->predecir(cuadro(), 0.5));
    ++n;
  }
  contar(st, n);
}
BENCHMARK(rfdetr_base)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// Prints each run's time per frame as a ratio to HOG's, measured in this same run.
class Razones : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) tiempos_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto it = tiempos_.find("hog/min_time:2.000/real_time");
    if (it == tiempos_.end()) return;
    for (const auto& [k, t] : tiempos_) std::printf("%-45s %.2f x HOG's time per frame\n", k.c_str(), t / it->second);
  }

 private:
  std::map<std::string, double> tiempos_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Razones r;
  benchmark::RunSpecifiedBenchmarks(&r);
  std::error_code ec;
  fs::remove_all(carpeta(), ec);
  return 0;
}
