// The learned minimum over an index of 200 projects, each with a few pins and a 10,000-line host
// log, as a ratio against reading those files' bytes alone, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "prueba/carpeta.h"
#include "sugerencias/sugerencias.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

constexpr int kProyectos = 200;
constexpr int kLineas = 10000;

// The files both benchmarks read. `c` must stay declared before `indice`, whose initializer asks
// it for the folder.
struct Indice {
  prueba::Carpeta c{"sugerencias-bench"};
  std::string indice = (c.ruta() / "proyectos.json").string();
  std::vector<fs::path> carpetas;

  Indice() {
    const char* acciones[] = {"aceptado", "extendido", "acortado", "movido", "borrado", "agregado"};
    Json lista = Json::array();
    for (int p = 0; p < kProyectos; ++p) {
      const fs::path d = c.ruta() / ("evento " + std::to_string(p));
      fs::create_directories(d);
      std::ofstream f(d / "marnepo.jsonl", std::ios::binary);
      // The six actions take turns, so one line in three is "agregado" or "acortado", the two that
      // `calcular` learns from. The rest weigh on the reading but give no example.
      for (int i = 0; i < kLineas; ++i) {
        const std::string a = acciones[i % 6];
        const double s = i * 3.0;
        Json l = {{"accion", a}, {filas::kVideo, "/Volumes/Boda/C" + std::to_string(i % 40) + ".MP4"},
                  {"plan", Json::array({s, s + 2.5})}};
        // The lengths run from 0.5 to 2.5 s. On the lines that count, `i % 9` is 2, 5 or 8, which
        // gives 1.0, 1.75 or 2.5 s, all under the minimum of 3.0 asked for below.
        l["usuario"] = a == "borrado" ? Json(nullptr) : Json::array({s + 0.2, s + 0.2 + 0.5 + (i % 9) * 0.25});
        if (a != "aceptado") {
          l["delta_inicio"] = 0.2;
          l["delta_fin"] = 0.1;
        }
        f << herramientas::volcar(l) << "\n";
      }
      Json pines = Json::array();
      for (int i = 0; i < 20; ++i)
        pines.push_back({{filas::kVideo, "/Volumes/Boda/C1.MP4"}, {"start", i * 5.0}, {"end", i * 5.0 + 1.5}, {"estado", "dentro"}});
      herramientas::escribir_json(d / "rescates.json", pines, herramientas::kFormaIndent2Utf8);
      lista.push_back(d.string());
      carpetas.push_back(d);
    }
    herramientas::escribir_json(indice, lista, herramientas::kFormaIndent2Utf8);
  }
};

// Built on the first call and shared afterwards, so both benchmarks read the same files.
Indice& indice() {
  static Indice i;
  return i;
}

std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The baseline: the index, every host log and pins file read into memory.
void BM_LeerBytes(benchmark::State& st) {
  const Indice& x = indice();
  for (auto _ : st) {
    // The sizes are added up and handed to DoNotOptimize so that the reads count as used.
    std::size_t n = bytes(x.indice).size();
    for (const auto& d : x.carpetas) n += bytes(d / "marnepo.jsonl").size() + bytes(d / "rescates.json").size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_LeerBytes)->Unit(benchmark::kMillisecond);

void BM_Calcular(benchmark::State& st) {
  const Indice& x = indice();
  // Every iteration starts again from the files. With `duracion_aprendida` off, only the index
  // would be read and the ratio would mean nothing.
  for (auto _ : st) benchmark::DoNotOptimize(sugerencias::calcular(3.0, x.indice));
}
BENCHMARK(BM_Calcular)->Unit(benchmark::kMillisecond);

// Prints the usual table and then the ratio. The times arrive one benchmark at a time, so the
// division waits for Finalize.
class ConRazon : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Whatever is not the baseline is stored as the calculation, so a third benchmark would
    // overwrite `calc_`. Both are registered in milliseconds, which lets them be divided directly.
    for (const auto& r : runs) (r.benchmark_name().rfind("BM_LeerBytes", 0) == 0 ? base_ : calc_) = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A filter that leaves out the baseline keeps `base_` at zero, and then no ratio is printed.
    if (base_ > 0) std::printf("\nrazón contra leer los bytes (%.2f ms): %.2f\n", base_, calc_ / base_);
  }

 private:
  double base_ = 0, calc_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Writes the whole index before any benchmark starts.
  indice();
  ConRazon informe;
  benchmark::RunSpecifiedBenchmarks(&informe);
  benchmark::Shutdown();
  return 0;
}
