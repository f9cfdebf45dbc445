// Writing speech_candidates.json for 600 files whose previews already exist (no ffmpeg runs),
// against writing the same JSON document alone in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "prueba/carpeta.h"
#include "tramonte/sonda.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Compares writing the speech candidates with writing the resulting JSON alone, so the difference
// is the cost of preparing the document. datos creates a folder with placeholder previews,
// transcripts and clips once, both benchmarks work in it, and main deletes it at the end.
constexpr int kArchivos = 600;

struct Datos {
  fs::path dir;
  Json clips = Json::array(), transcripts = Json::object(), fa = Json::object();
};

const Datos& datos() {
  static const Datos d = [] {
    Datos r;
    r.dir = prueba::carpeta("sonda-bench");
    fs::create_directories(r.dir / "speech_thumbs");
    fs::create_directories(r.dir / "speech_audio");
    for (int i = 0; i < kArchivos; ++i) {
      // Names run from C1000 to C1599 without repeats. Previews are matched by name alone, so a
      // repeated name in another camera folder would share them.
      const std::string nombre = "C" + std::to_string(1000 + i);
      const std::string ruta = "/eventos/boda/cam" + std::to_string(i % 4) + "/" + nombre + ".MP4";
      // Previews already made: the writer reuses them by name.
      std::ofstream(r.dir / "speech_thumbs" / (nombre + ".jpg")) << "x";
      std::ofstream(r.dir / "speech_audio" / (nombre + ".wav")) << "x";
      Json segs = Json::array();
      // Forty lines of 2.5 s, one every 3 s, reach 119.5 s of the 120 s file.
      for (int s = 0; s < 40; ++s)
        segs.push_back({{"start", s * 3.0}, {"end", s * 3.0 + 2.5},
                        {"text", "queridos amigos gracias por venir a celebrar este día con nosotros"}});
      r.transcripts[ruta] = {{"segments", segs}, {"language", "es"}};
      r.fa[ruta] = {{"type", "video"}, {"metadata", {{"duration_seconds", 120.0}}}};
      // Two speech clips per file make 1,200 candidates.
      for (int c = 0; c < 2; ++c)
        r.clips.push_back({{filas::kVideo, ruta}, {"is_speech", true}, {"in_point", c * 60.0}, {"out_point", 120.0},
                           {"estimated_duration", 60.0}, {"video_rotation", 0}});
    }
    return r;
  }();
  return d;
}

void BM_EscribirCandidatos(benchmark::State& st) {
  const Datos& d = datos();
  tramonte::EstadoCorrida estado;
  // A null buffer makes the stream discard its output; putting the old buffer back also clears the
  // error state this causes.
  std::streambuf* salida = std::cout.rdbuf(nullptr);
  std::streambuf* error = std::cerr.rdbuf(nullptr);
  for (auto _ : st) benchmark::DoNotOptimize(tramonte::_write_speech_candidates(estado, d.clips, d.transcripts, d.dir, d.fa, tramonte::enriquecer_con({})));
  std::cout.rdbuf(salida);
  std::cerr.rdbuf(error);
}

// The baseline: the document the writer produced, written alone.
void BM_SoloElJson(benchmark::State& st) {
  const Datos& d = datos();
  tramonte::EstadoCorrida estado;
  std::streambuf* salida = std::cout.rdbuf(nullptr);
  std::streambuf* error = std::cerr.rdbuf(nullptr);
  // The document is prepared before the loop, so the baseline times nothing but the write.
  const Json doc = tramonte::_write_speech_candidates(estado, d.clips, d.transcripts, d.dir, d.fa, tramonte::enriquecer_con({}));
  std::cout.rdbuf(salida);
  std::cerr.rdbuf(error);
  for (auto _ : st) herramientas::escribir_json(d.dir / "solo.json", doc, herramientas::kFormaIndent2Utf8);
}

BENCHMARK(BM_SoloElJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscribirCandidatos)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error code form keeps a failed clean-up from throwing. If no benchmark ran, datos()
  // creates the folder here just before it is removed.
  fs::remove_all(datos().dir, ec);
  return 0;
}
