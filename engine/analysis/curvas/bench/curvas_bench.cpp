// The curve store's flush at 200 and 2000 records against writing the same number of bytes to a
// plain file, grey images by the luma plane against the exact reader, the thumbnails' pair measures
// against OpenCV's on each pair, and the measurement of generated 1080p clips by ensure_curvas (in this process, in
// a pool, split) against decoding them with `ffmpeg -f null`, all in one run. Ends with the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "curvas/conduccion.h"
#include "curvas/lumas.h"
#include "curvas/medir.h"
#include "prueba/carpeta.h"
#include "quibrano/muestreo.h"

#include <opencv2/imgproc.hpp>
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"

namespace {

namespace fs = std::filesystem;
using namespace curvas;


fs::path carpeta(const std::string& n) {
  const fs::path d = prueba::carpeta("curvas-bench") / n;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A record like a minute of clip on the default grid (600 points).
Curva registro(int i) {
  std::mt19937_64 rng(static_cast<unsigned>(i));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = 600;
  auto serie = [&](int m) {
    std::vector<double> v(static_cast<std::size_t>(m));
    for (auto& x : v) x = u(rng);
    return v;
  };
  Curva c;
  c.emplace_back("version", Arreglo::escalar(std::int64_t{2}));
  c.emplace_back("clave", Arreglo::texto("C" + std::to_string(1000 + i) + ".MP4|1700000000|123456789|r0"));
  c.emplace_back("paso", Arreglo::escalar(0.1));
  c.emplace_back("fps", Arreglo::escalar(25.0));
  std::vector<std::int32_t> idx(n);
  for (int k = 0; k < n; ++k) idx[static_cast<std::size_t>(k)] = k * 2;
  c.emplace_back("idx", Arreglo::de(idx));
  for (const auto& s : POR_MUESTRA) c.emplace_back(s, Arreglo::de(serie(n)));
  for (const auto& s : ENTRE_1) c.emplace_back(s, Arreglo::de(serie(n - 1)));
  for (const auto& s : ENTRE_LAG) c.emplace_back(s, Arreglo::de(serie(n - 4)));
  return c;
}

Almacen almacen(int n) {
  Almacen a;
  for (int i = 0; i < n; ++i) a.emplace_back(_h(clave_de(registro(i))), registro(i));
  return a;
}

void BM_Volcado(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const fs::path d = carpeta("volcado" + std::to_string(n));
  const Almacen a = almacen(n);
  for (auto _ : st) {
    _olvidar();
    guardar(d, a);
  }
}

void BM_EscrituraPlana(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const fs::path d = carpeta("plana" + std::to_string(n));
  _olvidar();
  guardar(d, almacen(n));
  const auto tam = fs::file_size(_ruta(d));
  const std::string bytes(tam, 'x');
  for (auto _ : st) {
    std::ofstream f(d / "plano.bin", std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.flush();
  }
}

std::vector<std::string> clips_1080(int n, double dur, const std::string& nombre, int gop = 0, int ancho = 1920,
                                    int alto = 1080) {
  medios_prueba::Video v;
  v.gop = gop;
  v.duracion = dur;
  v.ancho = ancho;
  v.alto = alto;
  v.patron = "testsrc2";
  const fs::path base = medios_prueba::video(v);
  const fs::path d = carpeta(nombre);
  std::vector<std::string> r;
  for (int i = 0; i < n; ++i) {
    const fs::path p = d / ("c" + std::to_string(i) + ".mp4");
    fs::copy_file(base, p);
    r.push_back(p.string());
  }
  return r;
}

void medir(benchmark::State& st, int workers, int n, double dur) {
  const auto clips = clips_1080(n, dur, "medir" + std::to_string(workers) + "_" + std::to_string(n));
  const fs::path d = fs::path(clips[0]).parent_path();
  for (auto _ : st) {
    _olvidar();
    fs::remove(_ruta(d));
    OpcionesCurvas o;
    o.workers = workers;
    benchmark::DoNotOptimize(ensure_curvas(d, clips, o));
  }
}
void BM_EnSerie(benchmark::State& st) { medir(st, 1, 4, 6.0); }
void BM_EnPiscina(benchmark::State& st) { medir(st, 4, 4, 6.0); }
void BM_Repartida(benchmark::State& st) { medir(st, 4, 1, 34.0); }

void ffmpeg_null(benchmark::State& st, int n, double dur) {
  const auto clips = clips_1080(n, dur, "ffmpeg" + std::to_string(n));
  for (auto _ : st)
    for (const auto& c : clips) {
      const auto r = plataforma::ejecutar({"ffmpeg", "-v", "error", "-i", "file:" + c, "-f", "null", "-"});
      if (r.codigo != 0) st.SkipWithError("ffmpeg falló");
    }
}
void BM_FfmpegNull(benchmark::State& st) { ffmpeg_null(st, 4, 6.0); }
void BM_FfmpegNullLargo(benchmark::State& st) { ffmpeg_null(st, 1, 34.0); }

// Grey images at one frame per second of a 6 s 4K clip with a key frame every second, as
// cameras write them: the luma plane against the exact
// reader's colour frames turned grey.
std::vector<long long> por_segundo() {
  std::vector<long long> idx;
  for (long long t = 0; t < 6; ++t) idx.push_back(t * 25 + 7);
  return idx;
}
void BM_GrisesLuma(benchmark::State& st) {
  const auto clip = clips_1080(1, 6.0, "lumas", 25, 3840, 2160)[0];
  for (auto _ : st) {
    int n = 0;
    _grises(clip, por_segundo(), 25.0, [&](const cv::Mat&) { return ++n > 0; });
    if (n != 6) st.SkipWithError("faltan cuadros");
  }
}
void BM_GrisesExactos(benchmark::State& st) {
  const auto clip = clips_1080(1, 6.0, "exactos", 25, 3840, 2160)[0];
  for (auto _ : st)
    for (const auto& c : quibrano::frames_en_indices(clip, por_segundo(), 25.0)) {
      cv::Mat g;
      cv::cvtColor(c, g, cv::COLOR_BGR2GRAY);
      benchmark::DoNotOptimize(g.data);
    }
}

// 300 gray thumbnails of a textured picture panning and zooming, as the grid gives them.
const std::vector<cv::Mat>& miniaturas() {
  static const std::vector<cv::Mat> r = [] {
    cv::Mat base(90, 160, CV_8UC1);
    cv::RNG(7).fill(base, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(base, base, cv::Size(5, 5), 1.5);
    std::vector<cv::Mat> v;
    for (int i = 0; i < 300; ++i) {
      cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(80.0f, 45.0f), 0.0, 1.0 + 0.002 * (i % 50));
      M.at<double>(0, 2) += 0.5 * (i % 20);
      cv::Mat f;
      cv::warpAffine(base, f, M, base.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
      v.push_back(f);
    }
    return v;
  }();
  return r;
}
// The thumbnails' pair measures as the reading takes them (each spectrum and pyramid made once).
void BM_MedidasPares(benchmark::State& st) {
  for (auto _ : st) {
    MedidasCuadros m;
    for (const cv::Mat& g : miniaturas()) m.agregar(g);
    benchmark::DoNotOptimize(m.m.back().second.data());
  }
}
// The same pair measures by OpenCV on each pair's two thumbnails.
void BM_MedidasPorPar(benchmark::State& st) {
  const auto& g = miniaturas();
  for (auto _ : st) {
    double suma = 0.0;
    for (std::size_t i = 1; i < g.size(); ++i) {
      cv::Mat a, b, c;
      g[i - 1].convertTo(a, CV_32F);
      g[i].convertTo(b, CV_32F);
      suma += cv::phaseCorrelate(a, b).x;
      if (i < static_cast<std::size_t>(LAG)) continue;
      g[i - LAG].convertTo(c, CV_32F);
      suma += cv::phaseCorrelate(c, b).x;
      cv::Mat dif;
      cv::absdiff(c, b, dif);
      suma += cv::mean(dif)[0] + _zoomlog(g[i - LAG], g[i]);
    }
    benchmark::DoNotOptimize(suma);
  }
}

BENCHMARK(BM_MedidasPares)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MedidasPorPar)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GrisesLuma)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrisesExactos)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Volcado)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EscrituraPlana)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegNull)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EnSerie)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EnPiscina)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FfmpegNullLargo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Repartida)->Unit(benchmark::kMillisecond)->Iterations(1);

// Collects every run's mean time per iteration and prints the ratios at the end.
class Informe : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) t_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto razon = [&](const std::string& a, const std::string& b) {
      if (t_.count(a) && t_.count(b) && t_[b] > 0) std::printf("%s / %s = %.2f\n", a.c_str(), b.c_str(), t_[a] / t_[b]);
    };
    for (const char* n : {"200", "2000"})
      razon(std::string("BM_Volcado/") + n + "/iterations:3", std::string("BM_EscrituraPlana/") + n + "/iterations:3");
    razon("BM_GrisesLuma/iterations:3", "BM_GrisesExactos/iterations:3");
    razon("BM_MedidasPares/iterations:5", "BM_MedidasPorPar/iterations:5");
    razon("BM_EnSerie/iterations:1", "BM_FfmpegNull/iterations:1");
    razon("BM_EnPiscina/iterations:1", "BM_FfmpegNull/iterations:1");
    razon("BM_Repartida/iterations:1", "BM_FfmpegNullLargo/iterations:1");
  }

 private:
  std::map<std::string, double> t_;
};

}  // namespace

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  benchmark::Initialize(&argc, argv);
  Informe informe;
  benchmark::RunSpecifiedBenchmarks(&informe);
  return 0;
}
