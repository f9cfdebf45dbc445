// The knowledge cache at 50,000 entries: its first load and a flush against the bare JSON read
// and write of the same document (cargar + volcar), timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "ferunda/ferunda.h"
#include "herramientas/archivos.h"
#include "plataforma/archivos.h"
#include "prueba/banco.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using ferunda::Json;

// Times a load, one added entry and a flush of the knowledge cache against plain parsing and
// dumping of the same file, and reports both times and their ratio. The document is built once,
// outside the timed parts.
void BM_CargarYVolcar(benchmark::State& state) {
  prueba::Carpeta dir("ferunda-bench");
  Json doc{{"artists", Json::object()}, {"lyrics", Json::object()}};
  for (int i = 0; i < 25000; ++i) {
    doc["artists"]["artista número " + std::to_string(i)] = Json{{"gender", i % 2 ? "female" : "male"}, {"tags", {"pop", "latin pop"}}};
    doc["lyrics"]["artista " + std::to_string(i) + "|canción " + std::to_string(i)] =
        std::string(200, static_cast<char>('a' + i % 26)).append(" corazón");
  }
  const fs::path ruta = dir / "caldovia" / "ferunda.json";
  fs::create_directories(ruta.parent_path());
  herramientas::escribir_json(ruta, doc, herramientas::kFormaUtf8);
  double modulo = 0, base = 0;
  for (auto _ : state) {
    modulo = prueba::mediana_ms([&] {
      // A new object in each pass, because a loaded one would not read the file again.
      ferunda::Conocimiento c(ruta);
      c._load();
      c.guardar("lyrics", "otra|más", "letra");
      // Raises the pending count to 1; with a count of 0 flush_cache would return without writing.
      c._save();
      c.flush_cache();
    }, 1);
    base = prueba::mediana_ms([&] {
      Json d = herramientas::cargar(plataforma::leer_texto(ruta));
      d["lyrics"]["otra|más"] = "letra";
      // Written to another file so that the cache file keeps its content and signature for the
      // next pass.
      std::ofstream(dir / "copia.json") << herramientas::volcar(d, herramientas::kFormaUtf8);
    }, 1);
  }
  // The counters show the last pass, since each pass overwrites both times.
  state.counters["modulo_ms"] = modulo;
  state.counters["cargar_volcar_ms"] = base;
  state.counters["proporcion"] = modulo / base;
}
BENCHMARK(BM_CargarYVolcar)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
