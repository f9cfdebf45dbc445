// Scene detection throughput (frames per second) on generated 1080p and 4K clips, each beside the
// bare decode of the same file measured in the same run: "ratio" = detection fps / decode fps.
//   ostrival_escenas_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "media/generador.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/escenas_pasada.h"
#include "plataforma/subproceso.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// `fps` has to match the rate `clip` asks the generator for, because `meta_de` derives the length
// from it.
struct Clip {
  fs::path ruta;
  long long cuadros = 0;
  double fps = 25;
};

// Generates a clip once per height and keeps it for the whole process. Callers hold the reference
// while other heights are added, which a std::map allows because its elements do not move.
const Clip& clip(int alto) {
  static std::map<int, Clip> hechos;
  auto it = hechos.find(alto);
  if (it != hechos.end()) return it->second;
  medios_prueba::Video v;
  v.alto = alto;
  // Multiplies before dividing to stay exact in integers: 1080 gives 1920 and 2160 gives 3840.
  v.ancho = alto * 16 / 9;
  v.fps = "25";
  // Above 1080 lines the two segments last 2 s each instead of 4 s, so at 25 fps the 4K clip has
  // about 100 frames and the 1080p one about 200.
  v.segmentos = {{"testsrc2", alto > 1080 ? 2.0 : 4.0, "blue"}, {"smptebars", alto > 1080 ? 2.0 : 4.0, "blue"}};
  Clip c;
  c.ruta = medios_prueba::video(v);
  config::Video cap(c.ruta.string());
  c.cuadros = static_cast<long long>(cap.get(cv::CAP_PROP_FRAME_COUNT));
  return hechos[alto] = c;
}

double segundos_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Frames per second of `ffmpeg -f null` on the file (once per file per run).
double decodificacion_fps(const Clip& c) {
  static std::map<std::string, double> medidas;
  auto it = medidas.find(c.ruta.string());
  if (it != medidas.end()) return it->second;
  // Keeps the fastest of three decodes, so a slow first read of the file does not lower the
  // baseline.
  double mejor = 0;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + c.ruta.string(), "-f", "null", "-"});
    mejor = std::max(mejor, static_cast<double>(c.cuadros) / segundos_desde(t0));
  }
  return medidas[c.ruta.string()] = mejor;
}

// The picture size is a fixed 1 x 1 whatever the clip's; the length comes from its frames, 200 at
// 25 fps being 8 s.
Json meta_de(const Clip& c) {
  return {{"fps", c.fps}, {"frame_count", c.cuadros}, {"width", 1}, {"height", 1}, {"duration_seconds", c.cuadros / c.fps},
          {"video_rotation", 0}, {"rot_flag", 0}};
}

void BM_DecodificacionFfmpeg(benchmark::State& st) {
  const Clip& c = clip(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + c.ruta.string(), "-f", "null", "-"});
  }
  st.counters["fps"] = benchmark::Counter(static_cast<double>(c.cuadros) * st.iterations(), benchmark::Counter::kIsRate);
}

// range(1): 0 OpenCV stream, 1 single read; range(2): quality series (with faces) on.
void BM_Escenas(benchmark::State& st) {
  const Clip& c = clip(static_cast<int>(st.range(0)));
  const bool unica = st.range(1) != 0;
  const bool serie = st.range(2) != 0;
  ::setenv("RUVO_CALIDAD_PASADA", serie ? "1" : "0", 1);
  // Drops the analysis' console lines so that printing is not part of the measured time.
  ostrival::fijar_salida_analisis([](const std::string&) {});
  const Json meta = meta_de(c);
  // Measured before the timed loop, so the three baseline decodes stay out of the benchmark's own
  // time.
  const double base = decodificacion_fps(c);
  double total = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = ostrival::pasada_de_escenas(c.ruta, meta, std::nullopt, unica);
    benchmark::DoNotOptimize(r.scene_list.size());
    total += segundos_desde(t0);
  }
  // Uses the summed wall time of the passes: 200 frames over 3 iterations in 2 s give 300 fps, and
  // against a decode at 600 fps the ratio is 0.5.
  const double fps = static_cast<double>(c.cuadros) * st.iterations() / total;
  st.counters["fps"] = fps;
  st.counters["decode_fps"] = base;
  st.counters["ratio"] = fps / base;
  ::unsetenv("RUVO_CALIDAD_PASADA");
}

}  // namespace

BENCHMARK(BM_DecodificacionFfmpeg)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();
// The product gives four cases without the quality series; the extra one adds the series to the
// 1080p single read only.
BENCHMARK(BM_Escenas)
    ->ArgsProduct({{1080, 2160}, {0, 1}, {0}})
    ->Args({1080, 1, 1})
    ->ArgNames({"alto", "unica", "serie"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
