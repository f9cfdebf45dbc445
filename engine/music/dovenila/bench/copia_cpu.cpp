// The CPU of one loudness copy (the engine's work and its ffmpeg runs) against one single-pass
// loudnorm encode of the same song, measured in the same run: `copia_sobre_loudnorm` is the ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "dovenila/dovenila.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

double segundos(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// CPU seconds of this process and of its ended children so far.
double cpu() {
  rusage a{}, b{};
  getrusage(RUSAGE_SELF, &a);
  getrusage(RUSAGE_CHILDREN, &b);
  return segundos(a.ru_utime) + segundos(a.ru_stime) + segundos(b.ru_utime) + segundos(b.ru_stime);
}

fs::path cancion(const std::string& expresion, int segundos) {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + expresion + ":s=44100:d=" + std::to_string(segundos),
                                    "-ac", "2", "-c:a", "aac", "-b:a", "192k"},
                                   "m4a");
}

struct Caso {
  const char* nombre;
  std::string expresion;
  int segundos;
};
const std::vector<Caso>& casos() {
  static const std::vector<Caso> c = {
      // A kick on every beat and a noise burst on each bar's first, at 128 BPM: held by the limiter.
      {"click_128", "0.9*sin(2*PI*55*t)*exp(-mod(t\\,0.46875)*25)+if(lt(mod(t\\,1.875)\\,0.05)\\,0.7*(2*random(0)-1)\\,0)",
       150},
      // A saturated mix near 0 LUFS: turned down.
      {"saturada", "clip(3*sin(2*PI*110*t)+1.5*(2*random(0)-1)\\,-0.99\\,0.99)", 90},
      // Quiet verses, loud choruses: lifted whole.
      {"dinamica", "if(lt(mod(t\\,20)\\,12)\\,0.02\\,0.5)*(0.6*sin(2*PI*220*t)+0.3*sin(2*PI*331*t))", 240},
      // Square clicks over silence: out of the target's reach.
      {"clics_cuadrados", "if(lt(mod(t\\,0.5)\\,0.0015)\\,0.9\\,0)", 60},
  };
  return c;
}

void BM_CopiaContraLoudnorm(benchmark::State& state) {
  const Caso& c = casos()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.nombre);
  const fs::path fuente = cancion(c.expresion, c.segundos);
  prueba::Carpeta dir("dovenila-bench-cpu");
  double copia = 0, loudnorm = 0;
  for (auto _ : state) {
    double t0 = cpu();
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    plataforma::ejecutar({"ffmpeg", "-y", "-i", "file:" + fuente.string(), "-vn", "-af", "loudnorm=I=-14:TP=-1.5:LRA=11",
                          "-ar", "44100", "-c:a", "aac", "-b:a", "192k", "file:" + (dir / "loudnorm.m4a").string()},
                         o);
    loudnorm = cpu() - t0;
    t0 = cpu();
    if (!dovenila::normalize_audio(fuente, dir / "copia.m4a")) state.SkipWithError("no copy");
    copia = cpu() - t0;
  }
  state.counters["loudnorm_cpu_s"] = loudnorm;
  state.counters["copia_cpu_s"] = copia;
  state.counters["copia_sobre_loudnorm"] = copia / loudnorm;
}
BENCHMARK(BM_CopiaContraLoudnorm)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
