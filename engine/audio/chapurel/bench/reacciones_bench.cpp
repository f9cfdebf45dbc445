// extract_reactions on one hour of audio against the bare ffmpeg decode of the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "chapurel/chapurel.h"
#include "herramientas/herramientas.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;

namespace {

// Makes the hour once per process: a tone mixed with faint pink noise, mono AAC. If ffmpeg fails
// the exception leaves the static unset, so the next call tries again.
const fs::path& hora() {
  static const fs::path p = [] {
    const fs::path d = prueba::carpeta("chapurel-bench");
    fs::create_directories(d);
    const fs::path f = d / "hora.m4a";
    const auto r = plataforma::ejecutar(
        {herramientas::ruta("ffmpeg"), "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=3600:sample_rate=16000", "-f",
         "lavfi", "-i", "anoisesrc=d=3600:c=pink:a=0.05:r=16000", "-filter_complex", "[0][1]amix=inputs=2", "-ac", "1",
         "-c:a", "aac", "-b:a", "64k", "file:" + f.string()},
        [] {
          plataforma::OpcionesProceso o;
          o.capturar_error = true;
          return o;
        }());
    if (r.codigo != 0) throw std::runtime_error(r.error);
    return f;
  }();
  return p;
}

// The baseline keeps all the samples: 3600 s at 16000 per second is 57.6 million floats, about 230
// MB.
void BM_DecodificarHora(benchmark::State& st) {
  hora();  // made before timing
  for (auto _ : st) benchmark::DoNotOptimize(chapurel::_decode_mono(hora().string(), 16000));
}
// Registered after the decode, so in a full run the file already exists.
void BM_ExtractReactionsHora(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(chapurel::extract_reactions(hora().string()));
}

// Wall time is what counts here, because the CPU time of this thread leaves out the decoder's
// work.
BENCHMARK(BM_DecodificarHora)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExtractReactionsHora)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
