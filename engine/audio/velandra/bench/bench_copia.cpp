// The drift-corrected copy of one hour of 48 kHz mono at +60 ppm with two dropouts, against
// libsoxr's HQ resampling alone on the same samples, measured in the same run, and against real
// time. The "remuestrear" row is that resampler on the recording's own samples (16-bit PCM read
// from the file, as floats), at the copy's ratio and fed as the copy feeds it, on one thread; only
// its calls are timed. A resampler started part-way through the stream would not sit on the same
// sub-sample phase (libsoxr's clock is fixed-point), so no stretch of it can be resampled beside
// another and give the same samples: the copy cannot run faster than this row. The rows
// "decodificar" (`ffmpeg -f null` with its default threads) and "decodificar_s32" (the decoder the
// copy starts, to s32le through a pipe) show what reading the file costs, with no goal. The copy
// runs in a child (this program started again with --copia), so its peak resident memory is its
// own (wait4), once on the whole recording ("copia/entera") and once on a sixth of it
// ("copia/sexta"): memory that grows with the file's length shows as a ratio above 1. Counter
// error_muestras: the copy's length error in samples against the prediction. The closing lines
// give the copy's wall time over the resampler's beside its goal (1.1×), then with no goal of their
// own the copy's and the resampler's speed against real time and the copy's CPU time (its
// decoder's included) over the resampler's CPU time, then its peak and the peak's growth beside theirs
// (100 MB, flat).
// RUVO_BENCH_COPIA_S sets the recording's length (default 3600 s).
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/metas.h"
#include "bench/proceso.h"
#include "ajustes_base/ajustes.h"
#include "herramientas/herramientas.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/copias.h"

namespace {

namespace fs = std::filesystem;
constexpr int SR = 48000;

double segundos() {
  return *config::numero("RUVO_BENCH_COPIA_S");
}

const fs::path& carpeta() {
  static const fs::path c = [] {
    const fs::path p = prueba::carpeta("ruvo-bench-copia");
    fs::create_directories(p);
    return p;
  }();
  return c;
}

// A recording of `dur` seconds of noise, made once per length.
fs::path grabacion(double dur) {
  const fs::path r = carpeta() / ("larga-" + std::to_string(static_cast<long long>(dur)) + ".wav");
  if (fs::exists(r)) return r;
  const auto res = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                                         "-i", "anoisesrc=a=0.3:r=48000:d=" + std::to_string(dur), "-ac", "1",
                                         "-c:a", "pcm_s16le", "file:" + r.string()});
  if (res.codigo != 0) throw std::runtime_error("ffmpeg no generó la grabación");
  return r;
}
const fs::path& grabacion() {
  static const fs::path p = grabacion(segundos());
  return p;
}

// The two dropouts of a recording of `dur` seconds.
herramientas::Json saltos_de(double dur) { return {{dur * 0.3, 0.5}, {dur * 0.7, -0.3}}; }

double ultimo_error = 0;
std::string programa;  // this program, started again for each copy
double segundos_decodificar = 0, cpu_decodificar = 0, segundos_remuestrear = 0, cpu_remuestrear = 0;
double segundos_copia = 0, cpu_copia = 0, pico_copia_mb = 0, pico_sexta_mb = 0;

double ahora() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the calling thread.
double cpu_hilo() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void decodificar(benchmark::State& st) {
  const fs::path& p = grabacion();
  for (auto _ : st) {
    const banco::Medida m = banco::correr(
        {herramientas::ruta("ffmpeg"), "-v", "quiet", "-nostdin", "-i", "file:" + p.string(), "-f", "null", "-"});
    segundos_decodificar = m.pared_s;
    cpu_decodificar = m.cpu_s;
    if (m.estado != 0) st.SkipWithError("ffmpeg no decodificó");
  }
  st.counters["cpu_s"] = cpu_decodificar;
}
BENCHMARK(decodificar)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void decodificar_s32(benchmark::State& st) {
  const fs::path& p = grabacion();
  for (auto _ : st) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    auto proc = plataforma::Proceso::lanzar({herramientas::ruta("ffmpeg"), "-v", "quiet", "-max_size", "65536", "-i",
                                             "file:" + p.string(),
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

// The recording's samples as the copy's decoder gives them (16-bit PCM to float, 1/32768 a step),
// `n` at a time from `desde` (a sample index); fewer at the end.
std::vector<float> muestras(std::ifstream& f, std::streamoff datos, std::size_t desde, std::size_t n) {
  std::vector<std::int16_t> b(n);
  f.clear();
  f.seekg(datos + static_cast<std::streamoff>(desde * 2));
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n * 2));
  b.resize(static_cast<std::size_t>(f.gcount()) / 2);
  std::vector<float> x(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) x[i] = static_cast<float>(b[i]) / 32768.0f;
  return x;
}

// Where the samples of a RIFF WAVE file begin, and how many bytes they take.
std::pair<std::streamoff, std::uint32_t> datos_wav(std::ifstream& f) {
  char riff[12];
  if (!f.read(riff, 12) || std::string(riff, 4) != "RIFF" || std::string(riff + 8, 4) != "WAVE")
    throw std::runtime_error("la grabación no es WAVE");
  for (char cab[8]; f.read(cab, 8);) {
    std::uint32_t largo = 0;
    std::memcpy(&largo, cab + 4, 4);
    if (std::string(cab, 4) == "data") return {f.tellg(), largo};
    f.seekg(largo + (largo & 1), std::ios::cur);
  }
  throw std::runtime_error("la grabación no tiene muestras");
}

// The copy's resampler alone on the recording's own samples: libsoxr HQ at the copy's ratio, fed
// 8192 samples a call as the copy feeds it, on one thread; only its calls are timed (the file is
// read 30 s at a time between them).
constexpr std::size_t TROZO = 8192;

void remuestrear(benchmark::State& st) {
  const fs::path& p = grabacion();
  for (auto _ : st) {
    std::ifstream f(p, std::ios::binary);
    const auto [datos, bytes] = datos_wav(f);
    const std::size_t n = bytes / 2;
    double reloj = 0, cpu = 0;
    soxr_error_t e = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t s = soxr_create(SR * (1.0 + 60e-6), SR, 1, &e, &io, &q, nullptr);
    if (e) st.SkipWithError(e);
    std::vector<float> y(SR * 31);
    std::size_t total = 0;
    for (std::size_t desde = 0; desde < n; desde += SR * 30) {
      const std::vector<float> x = muestras(f, datos, desde, std::min<std::size_t>(SR * 30, n - desde));
      const double t0 = ahora(), c0 = cpu_hilo();
      std::size_t usado = 0;
      while (usado < x.size()) {
        std::size_t hi = 0, ho = 0;
        soxr_process(s, x.data() + usado, std::min<std::size_t>(x.size() - usado, TROZO), &hi, y.data(), y.size(), &ho);
        usado += hi;
        total += ho;
      }
      reloj += ahora() - t0;
      cpu += cpu_hilo() - c0;
    }
    const double t0 = ahora(), c0 = cpu_hilo();
    for (std::size_t ho = 1; ho > 0;) {
      ho = 0;
      soxr_process(s, nullptr, 0, nullptr, y.data(), y.size(), &ho);
      total += ho;
    }
    soxr_delete(s);
    reloj += ahora() - t0;
    cpu += cpu_hilo() - c0;
    benchmark::DoNotOptimize(total);
    segundos_remuestrear = reloj;
    cpu_remuestrear = cpu;
    st.counters["cpu_s"] = cpu;
    st.SetIterationTime(reloj);
  }
}
BENCHMARK(remuestrear)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The copy of a recording of `dur` seconds in a child: the copy's own wall and CPU time (the
// child's start-up, which maps every library of velandra, left out; its decoder's CPU in) and the
// child's peak resident memory.
banco::Medida copia_en_hijo(double dur) {
  const fs::path p = grabacion(dur);
  const fs::path destino = carpeta() / "larga_corregido.wav";
  const fs::path salida = carpeta() / "copia.txt";
  banco::Medida m =
      banco::correr({programa, "--copia", p.string(), destino.string(), std::to_string(dur)}, salida.string());
  if (m.estado != 0) throw std::runtime_error("sin copia");
  std::ifstream(salida) >> m.pared_s >> m.cpu_s;
  const double previsto = (dur * SR + 0.5 * SR - 0.3 * SR) / (1.0 + 60e-6);
  ultimo_error = static_cast<double>(fs::file_size(destino) - 44) / 3.0 - previsto;
  return m;
}

// The copy of `fraccion` of the recording; its wall and CPU time in `segundos` and `cpu` (when
// given) and its peak.
void copia(benchmark::State& st, double fraccion, double* segundos_s, double* cpu_s, double* pico_mb) {
  for (auto _ : st) {
    try {
      const banco::Medida m = copia_en_hijo(segundos() * fraccion);
      st.SetIterationTime(m.pared_s);
      st.counters["cpu_s"] = m.cpu_s;
      if (segundos_s) *segundos_s = m.pared_s;
      if (cpu_s) *cpu_s = m.cpu_s;
      *pico_mb = m.rss_mib;
    } catch (const std::exception& e) {
      st.SkipWithError(e.what());
    }
  }
  st.counters["error_muestras"] = ultimo_error;
  st.counters["pico_rss_mb"] = *pico_mb;
}
BENCHMARK_CAPTURE(copia, entera, 1.0, &segundos_copia, &cpu_copia, &pico_copia_mb)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(copia, sexta, 1.0 / 6.0, nullptr, nullptr, &pico_sexta_mb)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// CPU seconds of this process and of the children it has waited for.
double cpu_hasta_ahora() {
  auto seg = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  rusage propio{}, hijos{};
  ::getrusage(RUSAGE_SELF, &propio);
  ::getrusage(RUSAGE_CHILDREN, &hijos);
  return seg(propio.ru_utime) + seg(propio.ru_stime) + seg(hijos.ru_utime) + seg(hijos.ru_stime);
}

// The child: one copy, as preparar_copias asks for it.
// Prints the copy's wall and CPU seconds.
int copiar(const fs::path& origen, const fs::path& destino, double dur) {
  const double t0 = ahora(), c0 = cpu_hasta_ahora();
  const auto r = velandra::preparar_audio_corregido(origen, destino, 60.0, dur, saltos_de(dur));
  std::printf("%.6f %.6f\n", ahora() - t0, cpu_hasta_ahora() - c0);
  return r == destino ? 0 : 1;
}

// A closing line with no goal of its own, laid out as the goal lines.
void dato(const char* que, double valor, const char* nota) {
  char v[32];
  if (std::isfinite(valor))
    std::snprintf(v, sizeof v, "%.2f×", valor);
  else
    std::snprintf(v, sizeof v, "sin medir");
  std::printf("  %-44s %12s   (%s)\n", que, v, nota);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--copia") return copiar(argv[2], argv[3], std::atof(argv[4]));
  programa = fs::read_symlink("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removed here: a static's destructor would run after the folder's own name is gone.
  std::error_code ec;
  fs::remove_all(carpeta(), ec);
  const double nan = std::nan("");
  std::printf("copia corregida de %.0f s (velandra_bench_copia)\n", segundos());
  auto razon = [&](double a, double b) { return a > 0 && b > 0 ? a / b : nan; };
  banco::meta("pared / remuestreo solo, mismas muestras", razon(segundos_copia, segundos_remuestrear), {1.1});
  dato("tiempo real / pared", razon(segundos(), segundos_copia), "veces el tiempo real, sin meta");
  dato("tiempo real / remuestreo solo", razon(segundos(), segundos_remuestrear), "el techo de la copia, un hilo");
  dato("CPU / CPU del remuestreo solo", razon(cpu_copia, cpu_remuestrear), "sin meta; su decodificador incluido");
  banco::meta("pico de memoria", pico_copia_mb > 0 ? pico_copia_mb : nan, {100, true, " MB"});
  banco::meta("pico, archivo entero / un sexto", razon(pico_copia_mb, pico_sexta_mb), {1.1});
  return 0;
}
