// Cost of the orientation detector's steps on a generated 30 s 1920 x 1080 H.264 clip at 30 fps
// (key frames every 250 frames, so the middle frame is 200 frames past one; the middle-frame steps
// also with a key frame every 36, as cameras write them, the middle frame 18 past one):
//   - the middle frame through OpenCV's capture (seek, then decode from the key frame) as the
//     baseline, against the exact reader kept full (the frames nothing refers to skipped on the
//     way, its frame threads fed on past the frame); the exact reader as the orientation asks it
//     (drained once the frame's packet is in) against the one kept full;
//   - the four turns of that frame scored by the HOG detector one call per turn on a thread each
//     (the baseline: OpenCV's pool serves one call at a time), against one call spreading every
//     (turn, scale) pair over threads of its own;
//   - the whole detection of the clip, capture only against the exact reader registered;
//   - one HOG window scan of the clip's middle frame at the people stage's size (the 640 x 360
//     view as it is, the largest pyramid level) on one thread: OpenCV's own detect as the baseline, against the
//     scan that makes each block's histogram once and sums eight windows at a time.
// The frame steps run with the decoder threads the scene stage gives each reader with 1 and with 6
// clips read at once (config::Decodificando). "ratio" = this case's wall time / its baseline's,
// "cpu_ratio" the same for the whole process's CPU time, measured in the same run.
//   ostrival_orientacion_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "config/video.h"
#include "medir.h"
#include "media/generador.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/hog_ventanas.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/cuadro_exacto.h"

namespace {

// The exact frame reader, or none.
ostrival::AbrirLectorExacto lector_exacto(bool exacto) {
  return exacto ? ostrival::AbrirLectorExacto(quibrano::cuadros_exactos) : ostrival::AbrirLectorExacto{};
}

// The exact reader with its decoder kept full: frame threads decode as many frames past each
// frame asked as there are threads.
ostrival::AbrirLectorExacto lector_lleno() {
  return [](const std::filesystem::path& ruta, double fps) -> std::function<std::optional<cv::Mat>(long long)> {
    auto l = std::make_shared<quibrano::LectorAV>(ruta.string(), fps);
    return [l](long long n) -> std::optional<cv::Mat> {
      auto v = l->cuadros({n});
      if (v.size() != 1 || v[0].empty()) return std::nullopt;
      return v[0];
    };
  };
}

std::filesystem::path clip_cada(int gop) {
  medios_prueba::Video v;
  v.ancho = 1920;
  v.alto = 1080;
  v.fps = "30";
  v.duracion = 30.0;
  v.gop = gop;
  return medios_prueba::video(v);
}
const std::filesystem::path& clip() {
  static const std::filesystem::path r = clip_cada(250);
  return r;
}
constexpr long long CUADROS = 900;

using banco_analisis::medir;

void cuadro_medio(benchmark::State& st, const ostrival::AbrirLectorExacto& lector, const std::string& nombre,
                  const std::string& base) {
  ostrival::fijar_consola_camaras([](const std::string&) {});
  const int lecturas = static_cast<int>(st.range(0)), gop = static_cast<int>(st.range(1));
  const std::filesystem::path video = gop == 250 ? clip() : clip_cada(gop);
  config::Decodificando dec(lecturas);
  const std::string sufijo = "/" + std::to_string(lecturas) + "/" + std::to_string(gop);
  medir(st, nombre + sufijo, base + sufijo, [&] {
    ostrival::CuadrosDeClip c(video, CUADROS, lector);
    benchmark::DoNotOptimize(c.cuadro_en(0.5));
  });
}
void BM_CuadroMedio_Captura(benchmark::State& st) { cuadro_medio(st, lector_exacto(false), "captura", "captura"); }
void BM_CuadroMedio_ExactoLleno(benchmark::State& st) { cuadro_medio(st, lector_lleno(), "exacto_lleno", "captura"); }
void BM_CuadroMedio_Exacto(benchmark::State& st) { cuadro_medio(st, lector_exacto(true), "exacto", "exacto_lleno"); }

std::vector<cv::Mat> giros() {
  ostrival::CuadrosDeClip c(clip(), CUADROS, {});
  const cv::Mat f = *c.cuadro_en(0.5);
  std::vector<cv::Mat> r;
  for (int g : ostrival::ROTATIONS) {
    cv::Mat rgb;
    cv::cvtColor(ostrival::girar(f, g), rgb, cv::COLOR_BGR2RGB);
    r.push_back(rgb);
  }
  return r;
}

void BM_Giros_UnaLlamadaPorGiro(benchmark::State& st) {
  const auto det = ostrival::detector_hog();
  const auto imgs = giros();
  medir(st, "giros_por_llamada", "giros_por_llamada",
        [&] { benchmark::DoNotOptimize(det->DetectorPersonas::predecir_varios(imgs, ostrival::UMBRAL_DETECCION)); });
}
void BM_Giros_Repartidos(benchmark::State& st) {
  const auto det = ostrival::detector_hog();
  const auto imgs = giros();
  medir(st, "giros_repartidos", "giros_por_llamada",
        [&] { benchmark::DoNotOptimize(det->predecir_varios(imgs, ostrival::UMBRAL_DETECCION)); });
}

void deteccion(benchmark::State& st, bool exacto) {
  ostrival::fijar_consola_camaras([](const std::string&) {});
  const ostrival::AbrirLectorExacto lector = lector_exacto(exacto);
  ostrival::get_detr_model();  // loaded before the timing
  const int lecturas = static_cast<int>(st.range(0));
  config::Decodificando dec(lecturas);
  const std::string sufijo = "/" + std::to_string(lecturas);
  medir(st, (exacto ? "clip_exacto" : "clip_captura") + sufijo, "clip_captura" + sufijo,
        [&] { benchmark::DoNotOptimize(ostrival::detect_clip_orientation(clip(), CUADROS, lector, ostrival::get_detr_model)); });
}
// The middle frame at the people stage's working size.
const cv::Mat& cuadro_vista() {
  static const cv::Mat r = [] {
    ostrival::CuadrosDeClip c(clip(), CUADROS, {});
    cv::Mat m;
    cv::resize(*c.cuadro_en(0.5), m, {640, 360}, 0, 0, cv::INTER_AREA);
    return m;
  }();
  return r;
}

void ventanas(benchmark::State& st, bool bloques) {
  cv::HOGDescriptor hog;
  hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  const cv::Mat& img = cuadro_vista();
  const int antes = cv::getNumThreads();
  cv::setNumThreads(1);
  std::vector<cv::Point> hits;
  std::vector<double> margenes;
  medir(st, bloques ? "ventanas_bloques" : "ventanas_opencv", "ventanas_opencv", [&] {
    if (bloques) ostrival::detectar_hog(hog, img, hits, margenes, 0, {8, 8}, {16, 16});
    else hog.detect(img, hits, margenes, 0, {8, 8}, {16, 16});
    benchmark::DoNotOptimize(margenes.data());
  });
  cv::setNumThreads(antes);
}
void BM_Ventanas_OpenCV(benchmark::State& st) { ventanas(st, false); }
void BM_Ventanas_Bloques(benchmark::State& st) { ventanas(st, true); }

void BM_Clip_Captura(benchmark::State& st) { deteccion(st, false); }
void BM_Clip_Exacto(benchmark::State& st) { deteccion(st, true); }

}  // namespace

BENCHMARK(BM_CuadroMedio_Captura)->Args({1, 250})->Args({6, 250})->Args({1, 36})->Args({6, 36})->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CuadroMedio_ExactoLleno)->Args({1, 250})->Args({6, 250})->Args({1, 36})->Args({6, 36})->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CuadroMedio_Exacto)->Args({1, 250})->Args({6, 250})->Args({1, 36})->Args({6, 36})->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Giros_UnaLlamadaPorGiro)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Giros_Repartidos)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Clip_Captura)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Clip_Exacto)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Ventanas_OpenCV)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Ventanas_Bloques)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
