// The drift-corrected copy of one hour of 48 kHz mono at +60 ppm with two dropouts, against the
// bare decode of the same file by ffmpeg to s32le in the same run (the "decodificar" row is the
// baseline; the copy's time over it is the ratio to read). The "remuestrear" row is libsoxr HQ
// alone on the same number of samples, in the copy's 30 s blocks: the copy cannot run faster. Counters: the process's peak resident
// memory (and what the copy added to it; the program's libraries are in the rest) and the copy's length error in samples against the prediction. RUVO_BENCH_COPIA_S sets
// the recording's length (default 3600 s).
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "config/ajustes.h"
#include "herramientas/herramientas.h"
#include "plataforma/subproceso.h"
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
    const fs::path p = fs::temp_directory_path() / ("ruvo-bench-copia-" + std::to_string(::getpid()));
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

void decodificar(benchmark::State& st) {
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
BENCHMARK(decodificar)->Unit(benchmark::kSecond)->Iterations(1);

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
    const auto r = velandra::preparar_audio_corregido(p, destino, 60.0, dur, saltos);
    if (r != destino) st.SkipWithError("sin copia");
  }
  const double previsto = (dur * SR + 0.5 * SR - 0.3 * SR) / (1.0 + 60e-6);
  const double n = static_cast<double>(fs::file_size(destino) - 44) / 3.0;
  st.counters["error_muestras"] = n - previsto;
  st.counters["pico_rss_mb"] = pico_mb();
  st.counters["rss_de_la_copia_mb"] = pico_mb() - antes;  // what the copy added to the peak
}
BENCHMARK(copia)->Unit(benchmark::kSecond)->Iterations(1);

struct Limpieza {
  ~Limpieza() {
    std::error_code ec;
    fs::remove_all(carpeta(), ec);
  }
} limpieza;

}  // namespace

BENCHMARK_MAIN();
