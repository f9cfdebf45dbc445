// A camera clip's sound decoded to 16 kHz mono, as the engine asks for it five times a clip:
// in the engine's process against the ffmpeg child that the same request would start (its
// baseline, measured in the same iteration). The clip is camera-like: 10 s of 1080p30 H.264 High
// with B-frames at about 30 Mbit/s and stereo AAC. "ratio" = the engine's CPU / the child's.
//   medios_pcm_bench [--benchmark_repetitions=3]
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "media/generador.h"
#include "medios/pcm.h"
#include "plataforma/subproceso.h"

namespace {

namespace fs = std::filesystem;

const fs::path& clip() {
  static const fs::path f = medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=10", "-vf", "noise=alls=24:allf=t,format=yuv420p", "-c:v",
       "libx264", "-preset", "superfast", "-profile:v", "high", "-bf", "3", "-g", "30", "-b:v", "30M", "-maxrate",
       "35M", "-bufsize", "30M", "-c:a", "aac", "-b:a", "128k", "-ac", "2"},
      "mp4");
  return f;
}

double cpu(int quien) {
  rusage u{};
  ::getrusage(quien, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_SonidoDeCamara(benchmark::State& state) {
  if (!medios::pcm_en_proceso()) {
    state.SkipWithError("el ffmpeg en uso no es el del sistema: el sonido se decodifica en una hija");
    return;
  }
  medios::PedidoPcm p;
  p.archivo = clip();
  p.tasa = 16000;
  double hija = 0.0, motor = 0.0;
  std::size_t bytes_hija = 0, bytes_motor = 0;
  for (auto _ : state) {
    const double h0 = cpu(RUSAGE_CHILDREN);
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    const auto r = plataforma::ejecutar(medios::argv_pcm(p), op);
    hija += cpu(RUSAGE_CHILDREN) - h0;
    bytes_hija = r.salida.size();

    const double m0 = cpu(RUSAGE_SELF);
    std::size_t n = 0;
    const auto res = medios::pcm_mono(p, [&](std::span<const std::uint8_t> b) { n += b.size(); });
    motor += cpu(RUSAGE_SELF) - m0;
    bytes_motor = n;
    if (r.codigo != 0 || res.codigo != 0 || bytes_hija != bytes_motor) {
      state.SkipWithError("la decodificación falló o no dio los bytes de la hija");
      return;
    }
  }
  const double veces = static_cast<double>(state.iterations());
  state.counters["cpu_ms_hija"] = 1000.0 * hija / veces;
  state.counters["cpu_ms_motor"] = 1000.0 * motor / veces;
  state.counters["ratio"] = motor / hija;
}

BENCHMARK(BM_SonidoDeCamara)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
