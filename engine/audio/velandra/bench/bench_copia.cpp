// The drift-corrected copy of one hour of 48 kHz mono at +60 ppm with two dropouts, against the
// bare decode of the same file in the same run: `ffmpeg -f null` with its default threads (the
// "decodificar" row, the baseline of the closing line) and the decoder the copy starts, to s32le
// through a pipe ("decodificar_s32"). The "remuestrear" row is libsoxr HQ alone on the same number
// of samples, in the copy's 30 s blocks: the copy cannot run faster. Counters: the process's peak
// resident memory (and what the copy added to it; the program's libraries are in the rest) and the
// copy's length error in samples against the prediction. The closing line gives the copy's wall
// time over the bare decode and the peak beside their goals (1.5×, 100 MB). RUVO_BENCH_COPIA_S
// sets the recording's length (default 3600 s).
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "config/ajustes.h"
#include "herramientas/herramientas.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/copias.h"

namespace {

namespace fs = std::filesystem;
constexpr int SR = 48000;

double segundos() {
  const char* v = config::ajuste("RUVO_BENCH_COPIA_S");
  return v && *v ? std::atof(v) : 3600.0;
}

const fs::path& carpeta() {
  static const fs::path c = [] {
    const fs::path p = prueba::carpeta("ruvo-bench-copia");
    fs::create_directories(p);
    return p;
  }();
  return c;
}

const fs::path& grabacion() {
  static const fs::path p = [] {
    const fs::path r = carpeta() / "larga.wav";
    const auto res = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                                           "-i", "anoisesrc=a=0.3:r=48000:d=" + std::to_string(segundos()), "-ac", "1",
                                           "-c:a", "pcm_s16le", "file:" + r.string()});
    if (res.codigo != 0) throw std::runtime_error("ffmpeg no generó la grabación");
    return r;
  }();
  return p;
}

double pico_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double segundos_decodificar = 0, segundos_copia = 0, pico_copia_mb = 0;

double ahora() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void decodificar(benchmark::State& st) {
  const fs::path& p = grabacion();
  for (auto _ : st) {
    const double t0 = ahora();
    const auto r = plataforma::ejecutar(
        {herramientas::ruta("ffmpeg"), "-v", "quiet", "-nostdin", "-i", "file:" + p.string(), "-f", "null", "-"});
    segundos_decodificar = ahora() - t0;
    if (r.codigo != 0) st.SkipWithError("ffmpeg no decodificó");
  }
}
BENCHMARK(decodificar)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void decodificar_s32(benchmark::State& st) {
  const fs::path& p = grabacion();
  for (auto _ : st) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    auto proc = plataforma::Proceso::lanzar({herramientas::ruta("ffmpeg"), "-v", "quiet", "-i", "file:" + p.string(),
                                             "-vn", "-ac", "1", "-ar", std::to_string(SR), "-f", "s32le", "-"},
                                            op);
    std::vector<char> b(SR * 30 * 4);
    long long total = 0;
    for (ssize_t r; (r = ::read(proc.fd_salida(), b.data(), b.size())) > 0;) total += r;
    proc.esperar();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(decodificar_s32)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void remuestrear(benchmark::State& st) {
  const double dur = segundos();
  std::vector<float> x(SR * 30), y(SR * 31);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.3 * std::sin(0.37 * i) * std::cos(0.011 * i));
  for (auto _ : st) {
    soxr_error_t e = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t s = soxr_create(SR * (1.0 + 60e-6), SR, 1, &e, &io, &q, nullptr);
    if (e) st.SkipWithError(e);
    std::size_t total = 0;
    for (double t = 0; t < dur; t += 30.0) {
      std::size_t usado = 0;
      while (usado < x.size()) {
        std::size_t hi = 0, ho = 0;
        soxr_process(s, x.data() + usado, x.size() - usado, &hi, y.data(), y.size(), &ho);
        usado += hi;
        total += ho;
      }
    }
    soxr_delete(s);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(remuestrear)->Unit(benchmark::kSecond)->Iterations(1);

void copia(benchmark::State& st) {
  const fs::path& p = grabacion();
  const double dur = segundos();
  const herramientas::Json saltos = {{dur * 0.3, 0.5}, {dur * 0.7, -0.3}};
  const fs::path destino = carpeta() / "larga_corregido.wav";
  const double antes = pico_mb();
  for (auto _ : st) {
    const double t0 = ahora();
    const auto r = velandra::preparar_audio_corregido(p, destino, 60.0, dur, saltos);
    segundos_copia = ahora() - t0;
    if (r != destino) st.SkipWithError("sin copia");
  }
  const double previsto = (dur * SR + 0.5 * SR - 0.3 * SR) / (1.0 + 60e-6);
  const double n = static_cast<double>(fs::file_size(destino) - 44) / 3.0;
  st.counters["error_muestras"] = n - previsto;
  pico_copia_mb = pico_mb();
  st.counters["pico_rss_mb"] = pico_copia_mb;
  st.counters["rss_de_la_copia_mb"] = pico_mb() - antes;  // what the copy added to the peak
}
BENCHMARK(copia)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removed here: a static's destructor would run after the folder's own name is gone.
  std::error_code ec;
  fs::remove_all(carpeta(), ec);
  if (segundos_decodificar > 0 && segundos_copia > 0)
    std::printf("copia corregida de %.0f s: %.2f× la decodificación (meta ≤ 1.5×), pico %.0f MB (meta < 100 MB)\n",
                segundos(), segundos_copia / segundos_decodificar, pico_copia_mb);
  return 0;
}
