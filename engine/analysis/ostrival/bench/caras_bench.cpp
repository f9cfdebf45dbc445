// Cost of counting the faces of one 320 x 180 grey quality frame (scale 1.1, 3 neighbours, 15 px
// smallest), as the quality series counts them, on one thread: OpenCV's cascade classifier as
// the baseline, against the module's own scan of the same cascade (the same faces). The frames
// are the generated bench clip's middle frame and a picture of blurred blobs, which lets more
// windows deep into the cascade. "ratio" = this case's wall time / its baseline's, "cpu_ratio"
// the same for the process's CPU time, measured in the same run.
//   ostrival_caras_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "media/generador.h"
#include "medir.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/caras_cascada.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/imagen.h"

namespace {

const cv::Mat& cuadro_clip() {
  static const cv::Mat r = [] {
    medios_prueba::Video v;
    v.ancho = 1280;
    v.alto = 720;
    v.duracion = 4.0;
    ostrival::CuadrosDeClip c(medios_prueba::video(v), 100, {});  // 4 s at 25 fps
    cv::Mat g, m;
    cv::cvtColor(*c.cuadro_en(0.5), g, cv::COLOR_BGR2GRAY);
    cv::resize(g, m, {320, 180}, 0, 0, cv::INTER_AREA);
    return m;
  }();
  return r;
}

const cv::Mat& cuadro_manchas() {
  static const cv::Mat r = [] {
    cv::Mat m(180, 320, CV_8U, cv::Scalar(120));
    cv::RNG rng(7);
    for (int i = 0; i < 60; ++i) {
      const cv::Point c(rng.uniform(0, 320), rng.uniform(0, 180));
      cv::ellipse(m, c, {rng.uniform(2, 30), rng.uniform(2, 20)}, rng.uniform(0, 180), 0, 360,
                  cv::Scalar(rng.uniform(0, 256)), -1, cv::LINE_AA);
    }
    cv::GaussianBlur(m, m, {0, 0}, 1.2);
    return m;
  }();
  return r;
}

void caras(benchmark::State& st, bool propia, const cv::Mat& img, const std::string& que) {
  static std::optional<cv::CascadeClassifier> opencv = plataforma::cascada(ostrival::archivo_cascada());
  static const auto nuestra = ostrival::cascada_propia();
  if (!opencv || !nuestra) {
    st.SkipWithError(("no se pudo leer la cascada " + ostrival::archivo_cascada().string()).c_str());
    return;
  }
  const int antes = cv::getNumThreads();
  cv::setNumThreads(1);
  banco_analisis::medir(st, que + (propia ? "_propia" : "_opencv"), que + "_opencv", [&] {
    std::vector<cv::Rect> r;
    if (propia) r = nuestra->detectar(img, 1.1, 3, cv::Size(15, 15));
    else opencv->detectMultiScale(img, r, 1.1, 3, 0, cv::Size(15, 15));
    benchmark::DoNotOptimize(r.data());
  });
  cv::setNumThreads(antes);
}
void BM_CarasClip_OpenCV(benchmark::State& st) { caras(st, false, cuadro_clip(), "clip"); }
void BM_CarasClip_Propia(benchmark::State& st) { caras(st, true, cuadro_clip(), "clip"); }
void BM_CarasManchas_OpenCV(benchmark::State& st) { caras(st, false, cuadro_manchas(), "manchas"); }
void BM_CarasManchas_Propia(benchmark::State& st) { caras(st, true, cuadro_manchas(), "manchas"); }

}  // namespace

BENCHMARK(BM_CarasClip_OpenCV)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_CarasClip_Propia)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_CarasManchas_OpenCV)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_CarasManchas_Propia)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_MAIN();
