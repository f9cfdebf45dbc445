// Clock correction of two generated 30-minute cameras (the second's clock 3.25 s late): a first
// run that decodes every envelope, and a second one that finds them in the envelope cache, each
// as a ratio to a bare decode of the same audio measured in the same iteration. And the window
// plan of 2000 × 2000 clips against a bare pass over their overlaps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "herramientas/json.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "relojes/audio.h"
#include "relojes/huellas.h"
#include "relojes/relojes.h"
#include "velandra/senal.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using Reloj = std::chrono::steady_clock;

// Used for both the generated media and the durations in the rows, so the two agree.
constexpr double kLargo = 1800.0;

// Lasts 1900 s so that a camera starting at second 20 still finds its full 1800 s. The fixed seed
// makes the noise repeatable, and the volume expression alternates quiet and louder stretches,
// which gives the envelopes a shape to match.
fs::path pista() {
  return medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "anoisesrc=d=1900:c=pink:r=16000:a=0.25:seed=11", "-af",
       "volume='0.2+0.8*gt(mod(t*1.3,7),3)*(0.5+0.5*sin(t/9))':eval=frame", "-ac", "1", "-c:a", "pcm_s16le"},
      "wav");
}

fs::path camara(double desde) {
  // The -ss stands before the audio input and so applies to it alone; the grey picture starts at
  // its own zero.
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x36:r=1", "-ss", std::to_string(desde), "-t",
                                    std::to_string(kLargo), "-i", pista().string(), "-map", "0:v", "-map", "1:a", "-t",
                                    std::to_string(kLargo), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                                    "-b:a", "48k"},
                                   "mp4");
}

double segundos(Reloj::time_point a) { return std::chrono::duration<double>(Reloj::now() - a).count(); }

void BM_DosCamaras30Min(benchmark::State& state) {
  const fs::path a = camara(0), b = camara(20);
  Json fa = Json::object();
  auto fila = [](const char* cam, double raw) {
    return Json{{"type", "video"}, {"camera_id", cam}, {"time_source", "creation_time_utc"},
                {"recording_start_time_raw", raw}, {"metadata", {{"duration_seconds", kLargo}}}};
  };
  fa[a.string()] = fila("cam_a", 1e9);
  // The sound of b starts 20 s after that of a, but its clock says 23.25 s; the extra 3.25 s is
  // the error to be found.
  fa[b.string()] = fila("cam_b", 1e9 + 20 + 3.25);
  const fs::path dir = prueba::carpeta("relojes-bench");
  fs::create_directories(dir);
  const relojes::Audio audio = relojes::audio_real();
  double suma_primera = 0, suma_segunda = 0, corr = 0;
  for (auto _ : state) {
    auto t = Reloj::now();
    // Decodes both files whole as the unit of measure; DoNotOptimize keeps the unused result from
    // being discarded.
    for (const auto& p : {a, b}) benchmark::DoNotOptimize(velandra::pcm(p, 0.0, std::nullopt, 1000));
    const double base = segundos(t);

    // The second run of the previous iteration leaves the cache filled, so without this only the
    // first iteration would measure a cold start.
    fs::remove(dir / relojes::HUELLAS);
    t = Reloj::now();
    auto h = relojes::huellas(dir, audio.envolvente_clip);
    Json r = relojes::sincronizar_camaras(audio, fa, nullptr, nullptr, {}, nullptr, h.huella);
    // Inside the timed stretch, so the first run also pays for saving; it must come before the
    // second huellas() call on the same folder.
    h.guardar();
    suma_primera += segundos(t) / base;

    t = Reloj::now();
    // A new object over the same folder, so it depends on what was saved there and not on what `h`
    // holds in memory.
    auto h2 = relojes::huellas(dir, audio.envolvente_clip);
    r = relojes::sincronizar_camaras(audio, fa, nullptr, nullptr, {}, nullptr, h2.huella);
    h2.guardar();
    suma_segunda += segundos(t) / base;
    corr = r["camaras"]["cam_b"]["corr"].get<double>();
  }
  // Mean of the per-iteration ratios: 1.0 means the whole correction took as long as the bare
  // decode.
  state.counters["primera_vs_decodificar"] = suma_primera / static_cast<double>(state.iterations());
  state.counters["segunda_vs_decodificar"] = suma_segunda / static_cast<double>(state.iterations());
  state.counters["corr_cam_b"] = corr;
  fs::remove_all(dir);
}
// Two fixed iterations, since each one decodes an hour of audio several times over.
BENCHMARK(BM_DosCamaras30Min)->Unit(benchmark::kSecond)->Iterations(2);

void BM_Ventanas2000x2000(benchmark::State& state) {
  relojes::Clips ref, cam;
  for (int i = 0; i < 2000; ++i) {
    ref.push_back({"r" + std::to_string(i), 1e9 + 70.0 * i, 60.0, Json::object()});
    // Each camera clip starts 10 s into its recorder clip, so pair i shares 50 s, from 70i + 10 to
    // 70i + 60, and only touches the next at 70i + 70. Of four million pairs, 2000 overlap.
    cam.push_back({"c" + std::to_string(i), 1e9 + 70.0 * i + 10.0, 60.0, Json::object()});
  }
  double suma = 0;
  for (auto _ : state) {
    auto t = Reloj::now();
    // The bare pass: every pair's overlap, summed.
    double s = 0;
    for (const auto& r : ref)
      for (const auto& c : cam) s += std::min(r.base + r.dur, c.base + c.dur) - std::max(r.base, c.base);
    // The sum includes the negative values of disjoint pairs; it serves only as the cost of
    // visiting every pair.
    benchmark::DoNotOptimize(s);
    const double base = segundos(t);
    t = Reloj::now();
    benchmark::DoNotOptimize(relojes::_ventanas(ref, cam, 0.0));
    suma += segundos(t) / base;
  }
  state.counters["ventanas_vs_pasada"] = suma / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Ventanas2000x2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
