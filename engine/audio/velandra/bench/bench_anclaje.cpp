// The day anchoring's heavy steps, each beside its baseline measured in the same run:
// - anclar_por_gcc on a 2-hour recorder file at 4 kHz with 4 cameras × 40 clips of 60 s that do
//   not sound in it (every clip is tried: the caps, not the early stops, bound the work), against
//   the bare FFTs of the same lengths ("gcc_ffts_desnudas"); counters: transforms made and the
//   peak resident memory. RUVO_BENCH_ANCLAJE_H sets the file's hours (default 2).
// - envolvente_del_evento over 20 AAC clips of 60 s without cache, against ffmpeg decoding the
//   same clips to 16 kHz mono with nothing done with the samples ("decodificar_clips").
// - montar_dia of 400 clips of 60 s spread over 235 days, against copying their frames once
//   ("copiar_tramas"); counters: the trace's bytes and what the dense trace would have taken.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/anclaje.h"
#include "velandra/trazo.h"

namespace {

namespace fs = std::filesystem;
using velandra::Muestras;

double horas() {
  return *config::numero("RUVO_BENCH_ANCLAJE_H");
}

double pico_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

Muestras ruido(std::size_t n, unsigned semilla) {
  std::mt19937 g(semilla);
  std::normal_distribution<float> d(0.0f, 0.3f);
  Muestras m(n);
  for (float& x : m) x = d(g);
  return m;
}

// ---- correlation votes

struct Transformada {
  bool inversa;
  std::size_t n;
};
std::vector<Transformada>& hechas() {
  static std::vector<Transformada> v;
  return v;
}
void anotar(bool inversa, std::size_t n) { hechas().push_back({inversa, n}); }

struct DatosGcc {
  Muestras pro;
  velandra::Pcm clip;
  std::map<std::string, velandra::ClipGcc> clips;
  DatosGcc() {
    pro = ruido(static_cast<std::size_t>(horas() * 3600.0 * velandra::SR_GCC), 1);
    clip = std::make_shared<const Muestras>(ruido(60 * velandra::SR_GCC, 2));
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 40; ++k)
        clips["/cam" + std::to_string(c) + "/clip" + std::to_string(k) + ".mp4"] = {1.0e9 + 100.0 * k, 60.0,
                                                                                    "cam" + std::to_string(c), 1.0};
  }
};
DatosGcc& datos_gcc() {
  static DatosGcc d;
  return d;
}

void gcc(benchmark::State& st) {
  DatosGcc& d = datos_gcc();
  const double antes = pico_mb();
  for (auto _ : st) {
    hechas().clear();
    herramientas::observar_fft(anotar);
    const auto r = velandra::anclar_por_gcc(&d.pro, d.clips, [&](const std::string&) { return d.clip; });
    herramientas::observar_fft(nullptr);
    benchmark::DoNotOptimize(r.de);
  }
  st.counters["transformadas"] = static_cast<double>(hechas().size());
  st.counters["n_fft"] = hechas().empty() ? 0.0 : static_cast<double>(hechas().front().n);
  st.counters["pico_rss_mb"] = pico_mb();
  st.counters["rss_anadido_mb"] = pico_mb() - antes;
}
BENCHMARK(gcc)->Unit(benchmark::kSecond)->Iterations(1);

void gcc_ffts_desnudas(benchmark::State& st) {
  const auto lista = hechas();
  if (lista.empty()) {
    st.SkipWithError("corre antes gcc");
    return;
  }
  herramientas::Reales x(lista.front().n);
  std::mt19937 g(3);
  std::normal_distribution<double> nd;
  for (double& v : x) v = nd(g);
  for (auto _ : st) {
    herramientas::Espectro X;
    for (const Transformada& t : lista) {
      if (!t.inversa) {
        X = herramientas::rfft(std::span<const double>(x.data(), x.size()), t.n);
      } else {
        auto y = herramientas::irfft(std::span<const herramientas::Complejo>(X), t.n);
        benchmark::DoNotOptimize(y.data());
      }
    }
  }
}
BENCHMARK(gcc_ffts_desnudas)->Unit(benchmark::kSecond)->Iterations(1);

// ---- the day trace from the clips' audio

const fs::path& carpeta() {
  static const fs::path c = [] {
    const fs::path p = prueba::carpeta("ruvo-bench-anclaje");
    fs::create_directories(p);
    return p;
  }();
  return c;
}

const herramientas::Json& footage() {
  static const herramientas::Json f = [] {
    herramientas::Json j = herramientas::Json::object();
    for (int k = 0; k < 20; ++k) {
      const fs::path r = carpeta() / ("clip" + std::to_string(k) + ".m4a");
      const auto res = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                                             "-i", "anoisesrc=a=0.3:r=48000:d=60:seed=" + std::to_string(k + 1), "-ac",
                                             "2", "-c:a", "aac", "-b:a", "128k", "file:" + r.string()});
      if (res.codigo != 0) throw std::runtime_error("ffmpeg no generó los clips");
      j[r.string()] = {{"type", "video"}, {"recording_start_time", 1.0e9 + 90.0 * k}};
    }
    return j;
  }();
  return f;
}

void decodificar_clips(benchmark::State& st) {
  const auto& f = footage();
  for (auto _ : st) {
    for (const auto& [ruta, fila] : f.items()) {
      plataforma::OpcionesProceso op;
      op.capturar_salida = true;
      auto proc = plataforma::Proceso::lanzar({herramientas::ruta("ffmpeg"), "-v", "quiet", "-ss", "0", "-i",
                                               "file:" + ruta, "-vn", "-ac", "1", "-ar", "16000", "-f", "s16le", "-"},
                                              op);
      std::vector<char> b(1 << 20);
      long long total = 0;
      for (ssize_t r; (r = ::read(proc.fd_salida(), b.data(), b.size())) > 0;) total += r;
      proc.esperar();
      benchmark::DoNotOptimize(total);
    }
  }
}
BENCHMARK(decodificar_clips)->Unit(benchmark::kMillisecond)->Iterations(3);

void envolvente_del_evento(benchmark::State& st) {
  const auto& f = footage();
  velandra::fijar_salida_avisos([](const std::string&) {});
  for (auto _ : st) {
    const auto t = velandra::envolvente_del_evento(f);
    benchmark::DoNotOptimize(t.env.data());
  }
  velandra::fijar_salida_avisos({});
}
BENCHMARK(envolvente_del_evento)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the trace by islands of a long calendar

std::vector<velandra::Parte> partes_235_dias() {
  std::vector<velandra::Parte> p;
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Four days of filming, 100 clips each, the last 235 days after the first.
  for (double dia : {0.0, 1.0, 120.0, 235.0})
    for (int k = 0; k < 100; ++k) {
      std::vector<double> e(60 * velandra::SR_HUELLA);
      for (double& v : e) v = u(g);
      p.push_back({1.0e9 + dia * 86400.0 + 70.0 * k, std::move(e)});
    }
  return p;
}

void copiar_tramas(benchmark::State& st) {
  const auto p = partes_235_dias();
  for (auto _ : st) {
    std::vector<double> todo;
    for (const auto& x : p) todo.insert(todo.end(), x.e.begin(), x.e.end());
    benchmark::DoNotOptimize(todo.data());
  }
}
BENCHMARK(copiar_tramas)->Unit(benchmark::kMillisecond);

void montar_dia(benchmark::State& st) {
  const auto p = partes_235_dias();
  std::size_t bytes = 0;
  for (auto _ : st) {
    const auto t = velandra::montar_dia(p, velandra::SR_HUELLA);
    bytes = t.env.size() * sizeof(double);
    benchmark::DoNotOptimize(t.env.data());
  }
  st.counters["trazo_mb"] = static_cast<double>(bytes) / 1048576.0;
  st.counters["denso_mb"] = (235.0 * 86400.0 + 70.0 * 99 + 60.0) * velandra::SR_HUELLA * 8.0 / 1048576.0;
}
BENCHMARK(montar_dia)->Unit(benchmark::kMillisecond);

struct Limpieza {
  ~Limpieza() {
    std::error_code ec;
    fs::remove_all(carpeta(), ec);
  }
} limpieza;

}  // namespace

BENCHMARK_MAIN();
