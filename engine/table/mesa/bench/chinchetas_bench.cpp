// The pins of 500 hand pins on the 15,000 rows of a synthetic cut (3,000 files; a third placed,
// some grown or removed by a pin), as a ratio against building those rows, in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "mesa/mesa.h"
#include "prueba/carpeta.h"
#include "razones.h"
#include "rescates/rescates.h"

namespace {

using herramientas::Json;

// These sizes give five rows per file and one pin for every 30 rows; kFilas must stay a multiple
// of both other constants for that to hold.
constexpr int kArchivos = 3000;
constexpr int kFilas = 15000;
constexpr int kPines = 500;

std::string ruta(int a) { return "/Volumes/Boda/Cámara " + std::to_string(a % 4) + "/C" + std::to_string(10000 + a) + ".MP4"; }

struct Corte {
  prueba::Carpeta c{"chinchetas-bench"};
  Json plan;
  mesa::Indice idx;
  Json archivos = Json::array();
  Json planos;
  mesa::Servicios servicios;

  Corte() {
    Json timeline = Json::array(), log = Json::array(), pines = Json::array();
    for (int k = 0; k < kFilas; ++k) {
      // Row k is the n-th of file a. Starts within a file are at least 5.26 seconds apart and rows
      // last 4.5, so they do not overlap.
      const int a = k % kArchivos, n = k / kArchivos;
      const double start = n * 6.0 + 0.123456 * (k % 7), end = start + 4.5;
      Json q = {{filas::kVideo, ruta(a)}, {"start", start}, {"end", end}};
      if (k % 3 == 0) {
        q["order"] = k / 3 + 1;
        if (k % 90 == 0) q["rescatado_usuario"] = true;
        timeline.push_back(q);
      } else {
        q["reason"] = k % 60 == 1 ? "quitado_usuario" : "low_score";
        log.push_back(q);
      }
      // Pins spread over the rows: by span within the tolerance, inside grown or removed shots.
      const int j = k / (kFilas / kPines);
      // Picks one row per block of 30. As 30 is divisible by 3, j % 3 also decides its kind: a
      // placed row for 0, a discarded one otherwise. Block 1 pins row 31, starting 0.03 late and
      // marked "fuera".
      if (k % (kFilas / kPines) == j % 3)
        pines.push_back({{filas::kVideo, ruta(a)}, {"start", start + (j % 2 ? 0.03 : 1.0)}, {"end", end - 0.03},
                         {"estado", j % 4 == 1 ? "fuera" : "dentro"}});
    }
    for (int a = 0; a < kArchivos; ++a) {
      idx.emplace(ruta(a), a);
      archivos.push_back({{"ruta", ruta(a)}});
    }
    plan = Json{{"timeline", timeline}, {"discard_log", log}};
    // The pins go to disk because chinchetas_de receives the folder and gets them through the
    // rescates_leer service set below.
    herramientas::escribir_json(c.ruta() / "rescates.json", pines, herramientas::kFormaIndent2Utf8);
    servicios.rescates_leer = [](const std::filesystem::path& d) { return rescates::leer(d); };
    planos = mesa::planos_del_plan_de(plan, {}, idx, 2.0);
  }
};

Corte& corte() {
  static Corte c;
  return c;
}

// The baseline: the rows of the cut.
void BM_PlanosDelPlan(benchmark::State& st) {
  const Corte& c = corte();
  for (auto _ : st) benchmark::DoNotOptimize(mesa::planos_del_plan_de(c.plan, {}, c.idx, 2.0));
  st.counters["filas"] = static_cast<double>(c.planos.size());
}
BENCHMARK(BM_PlanosDelPlan)->Unit(benchmark::kMillisecond);

void BM_Chinchetas(benchmark::State& st) {
  const Corte& c = corte();
  for (auto _ : st) benchmark::DoNotOptimize(mesa::chinchetas_de(c.c.ruta(), c.plan, c.archivos, c.planos, c.servicios));
  // Counted in one extra call after the timed loop, so it does not affect the measurement.
  st.counters["fijadas"] = static_cast<double>(mesa::chinchetas_de(c.c.ruta(), c.plan, c.archivos, c.planos, c.servicios).size());
}
BENCHMARK(BM_Chinchetas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the shared data before any benchmark runs, so its cost does not fall on whichever goes
  // first.
  corte();
  // The baseline is given by its registered name, so renaming that benchmark means changing this
  // text too.
  mesa_bench::ConRazones informe("BM_PlanosDelPlan", "armar las filas");
  benchmark::RunSpecifiedBenchmarks(&informe);
  benchmark::Shutdown();
  return 0;
}
