// Frames per second of 60-sample windows on 4K clips: the exact reader opened for each window
// (cold) and continuing from the previous window, against OpenCV's grab loop on the same windows;
// the exact reader on the same H.264 stream in MPEG-TS (each seek looks for its key frame) against
// its MP4; and the small gray copy of a 4K frame against OpenCV's resize. Ratios are printed at
// the end, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <numeric>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "clips.h"
#include "quibrano/gris.h"
#include "quibrano/lectores.h"
#include "quibrano/muestreo.h"

namespace {

using Reloj = std::chrono::steady_clock;

std::string clip4k(medios_prueba::Codec codec) {
  medios_prueba::Video v;
  v.duracion = 6.0;
  v.ancho = 3840;
  v.alto = 2160;
  v.fps = "25";
  v.gop = 50;
  v.codec = codec;
  return medios_prueba::video(v).string();
}

// The same stream remuxed to MPEG-TS, as a camcorder writes it.
std::string clip4k_ts(medios_prueba::Codec codec) {
  return medios_prueba::como_mts(clip4k(codec)).string();
}

std::vector<long long> ventana(long long desde) {
  std::vector<long long> v(60);
  std::iota(v.begin(), v.end(), desde);
  return v;
}

// Dense windows one after the other, or one window of 60 samples every other frame.
const std::vector<std::vector<long long>>& ventanas(bool dispersa) {
  static const std::vector<std::vector<long long>> densas = {ventana(10), ventana(75)};
  static const std::vector<std::vector<long long>> dispersas = [] {
    std::vector<long long> v;
    for (long long i = 0; i < 60; ++i) v.push_back(2 * i + 20);
    return std::vector<std::vector<long long>>{v};
  }();
  return dispersa ? dispersas : densas;
}

// Seconds per frame of each case, for the ratios.
std::map<std::string, double> g_segundos_por_cuadro;

void exacto(bool activo) {
  if (activo) ::unsetenv("RUVO_AV");
  else ::setenv("RUVO_AV", "0", 1);
  quibrano::_reiniciar_av_exacto();
}

enum class Modo { frio, seguido, opencv };

void BM_Ventanas(benchmark::State& st, medios_prueba::Codec codec, Modo modo, bool dispersa, bool ts,
                 std::string nombre) {
  const std::string v = ts ? clip4k_ts(codec) : clip4k(codec);
  exacto(modo != Modo::opencv);
  if (modo != Modo::opencv && !quibrano::_cuadros_av(v, {0}, 25.0)) {  // signature checked once
    st.SkipWithError("el lector exacto no lee este archivo");
    return;
  }
  double segundos = 0;
  long long cuadros = 0;
  for (auto _ : st) {
    for (const auto& w : ventanas(dispersa)) {
      if (modo == Modo::frio) quibrano::cerrar_lectores();
      const auto t0 = Reloj::now();
      auto f = quibrano::frames_en_indices(v, w, 25.0);
      segundos += std::chrono::duration<double>(Reloj::now() - t0).count();
      cuadros += static_cast<long long>(f.size());
      benchmark::DoNotOptimize(f.data());
    }
  }
  quibrano::cerrar_lectores();
  exacto(true);
  st.counters["cuadros/s"] = benchmark::Counter(double(cuadros) / segundos);
  g_segundos_por_cuadro[nombre] = segundos / double(cuadros);
}

cv::Mat cuadro4k() {
  cv::Mat m(2160, 3840, CV_8UC3);
  cv::RNG(7).fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

void BM_GrisChico(benchmark::State& st) {
  const cv::Mat f = cuadro4k();
  const auto t0 = Reloj::now();
  long long n = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(quibrano::gray_small(f).data);
    ++n;
  }
  g_segundos_por_cuadro["gris_chico"] = std::chrono::duration<double>(Reloj::now() - t0).count() / double(n);
}

void BM_GrisResizeOpenCV(benchmark::State& st) {
  const cv::Mat f = cuadro4k();
  const auto t0 = Reloj::now();
  long long n = 0;
  for (auto _ : st) {
    cv::Mat g, r;
    cv::cvtColor(f, g, cv::COLOR_BGR2GRAY);
    cv::resize(g, r, cv::Size(160, 90));
    benchmark::DoNotOptimize(r.data);
    ++n;
  }
  g_segundos_por_cuadro["gris_opencv"] = std::chrono::duration<double>(Reloj::now() - t0).count() / double(n);
}

}  // namespace

int main(int argc, char** argv) {
  using medios_prueba::Codec;
  for (auto [codec, c] : {std::pair{Codec::h264, "h264"}, std::pair{Codec::hevc, "hevc"}}) {
    for (bool dispersa : {false, true}) {
      for (auto [modo, m] : {std::pair{Modo::opencv, "opencv"}, std::pair{Modo::frio, "frio"},
                             std::pair{Modo::seguido, "seguido"}}) {
        if (dispersa && modo == Modo::seguido) continue;  // one window: nothing to continue from
        const std::string nombre = std::string(c) + (dispersa ? "/dispersa/" : "/densa/") + m;
        benchmark::RegisterBenchmark(("ventanas/" + nombre).c_str(), BM_Ventanas, codec, modo, dispersa, false, nombre)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (codec != Codec::h264 || modo == Modo::opencv) continue;
        benchmark::RegisterBenchmark(("ventanas/" + nombre + "_ts").c_str(), BM_Ventanas, codec, modo, dispersa, true,
                                     nombre + "_ts")
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  benchmark::RegisterBenchmark("gris/gray_small", BM_GrisChico)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("gris/cv_resize", BM_GrisResizeOpenCV)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto& t = g_segundos_por_cuadro;
  auto razon = [&](const std::string& a, const std::string& b) {
    if (t.count(a) && t.count(b)) std::cout << a << " frente a " << b << ": " << t[b] / t[a] << "x\n";
  };
  for (const char* c : {"h264/densa/", "h264/dispersa/", "hevc/densa/", "hevc/dispersa/"}) {
    razon(std::string(c) + "frio", std::string(c) + "opencv");
    razon(std::string(c) + "seguido", std::string(c) + "opencv");
  }
  for (const char* c : {"h264/densa/frio", "h264/densa/seguido", "h264/dispersa/frio"})
    razon(std::string(c) + "_ts", c);
  if (t.count("gris_chico") && t.count("gris_opencv"))
    std::cout << "gray_small " << t["gris_chico"] * 1e6 << " us, cv::resize " << t["gris_opencv"] * 1e6
              << " us por cuadro 4K (" << t["gris_chico"] / t["gris_opencv"] << "x)\n";
  return 0;
}
