// The fragment rows of a synthetic wedding cut (3,000 files, 15,000 rows: 5,000 placed shots and
// 10,000 labelled discards), as a ratio against parsing that plan alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "filas/plan.h"
#include "herramientas/json.h"
#include "mesa/mesa.h"
#include "razones.h"
#include "rechazos/rechazos.h"

namespace {

using herramientas::Json;

// With 15,000 rows, each file gets exactly five.
constexpr int kArchivos = 3000;
constexpr int kFilas = 15000;

// Keeps the same plan as text, for the parsing baseline, and as parsed data, for the row builder.
// Nothing is written to disk.
struct Boda {
  std::string texto;
  Json plan;
  mesa::Indice idx;
  std::set<std::string> enteros;

  Boda() {
    // The columns are the reason, its detail or quality text, and the measure named in `exceso`.
    // An empty string means the row has none.
    const char* motivos[][3] = {{"ventana_mala", "cámara en movimiento", "temblor"},
                                {"quality_or_motion", "too_short", "duracion"},
                                {"low_score", "", "puntaje"},
                                {"ventana_mala", "desenfocado", "nitidez"},
                                {"limite_por_clip", "", "puntaje"},
                                {"quitado_usuario", "", ""}};
    Json timeline = Json::array(), log = Json::array();
    for (int k = 0; k < kFilas; ++k) {
      // `n` is the row's turn within its file, 0 to 4. Row 3001 is file 1, turn 1.
      const int a = k % kArchivos, n = k / kArchivos;
      const std::string vf = "/Volumes/Boda/Cámara " + std::to_string(a % 4) + "/C" + std::to_string(10000 + a) + ".MP4";
      // Turns are 6 s apart, the offset is at most about 0.74 s and a shot lasts 4.5 s, so rows of
      // one file never overlap. The fraction also gives the parser long decimals to read.
      const double start = n * 6.0 + 0.123456 * (k % 7), end = start + 4.5;
      Json r = {{"mov", 0.42 + 0.001 * (k % 50)}, {"foc", 0.8125}, {"luz", 1.25}, {"exi", 1.0}};
      if (k % 3 == 0) {
        // Every third row is placed, so `k / 3 + 1` numbers the shots 1 to 5,000 without gaps.
        timeline.push_back({{filas::kVideo, vf}, {"start", start}, {"end", end}, {"order", k / 3 + 1},
                            {"is_speech", k % 30 == 0}, {"puntaje", 40.0 + k % 20}, {"score", 40.0 + k % 20},
                            {"prot", false}, {"r", r}, {"rs", {{0.4, 0.8, 1.2}, {0.5, 0.7, 1.1}}},
                            {"camera_id", "cam_" + std::to_string(a % 4)}, {"section", "fiesta"}});
        continue;
      }
      const auto& m = motivos[k % 6];
      Json d = {{filas::kVideo, vf}, {"start", start}, {"end", end}, {"duration", 4.5}, {"reason", m[0]},
                {"puntaje", 20.0 + k % 30}, {"r", r}};
      if (std::string(m[0]) == "ventana_mala") d["detail"] = m[1];
      if (std::string(m[0]) == "quality_or_motion") d["quality"] = m[1];
      // Rows removed by the user have an empty third column and so carry no `exceso`.
      if (*m[2]) {
        const bool menor = std::string(m[2]) != "temblor";
        // In the "menor" sense the value goes from 1.5 to 1.89, always under the limit of 2.0, as
        // a shortfall must be.
        d["exceso"] = {{"medida", m[2]}, {"valor", menor ? 1.5 + 0.01 * (k % 40) : 1.1 + 0.05 * (k % 40)},
                       {"limite", 2.0}, {"sentido", menor ? "menor" : "mayor"}};
      }
      // Called once the reason and its excess are in `d`, since the label is worked out from the
      // row. The result needs a name because `items()` only refers to it, and the loop needs it
      // alive.
      const Json etiqueta = rechazos::rotulo(d);
      for (const auto& [c, v] : etiqueta.items()) d[c] = v;
      log.push_back(std::move(d));
    }
    for (int a = 0; a < kArchivos; ++a) {
      const std::string vf = "/Volumes/Boda/Cámara " + std::to_string(a % 4) + "/C" + std::to_string(10000 + a) + ".MP4";
      idx.emplace(vf, a);
      // One file in fifty, 60 in all.
      if (a % 50 == 0) enteros.insert(vf);
    }
    texto = herramientas::volcar(Json{{"version", 3}, {"timeline", timeline}, {"discard_log", log}},
                                 herramientas::kFormaIndent2);
    // The plan is parsed back from the text, so the row builder works on the very data the
    // baseline parses.
    plan = herramientas::cargar(texto);
  }
};

Boda& boda() {
  static Boda b;
  return b;
}

// The baseline: parsing the plan's text.
void BM_LeerPlan(benchmark::State& st) {
  const std::string& t = boda().texto;
  for (auto _ : st) benchmark::DoNotOptimize(herramientas::cargar(t));
}
BENCHMARK(BM_LeerPlan)->Unit(benchmark::kMillisecond);

void BM_PlanosDelPlan(benchmark::State& st) {
  const Boda& b = boda();
  for (auto _ : st) benchmark::DoNotOptimize(mesa::planos_del_plan_de(b.plan, b.enteros, b.idx, 2.0));
  // Counted after the loop has ended, so this extra call is not timed.
  st.counters["filas"] = static_cast<double>(mesa::planos_del_plan_de(b.plan, b.enteros, b.idx, 2.0).size());
}
BENCHMARK(BM_PlanosDelPlan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  boda();
  // The first argument is matched as a name prefix, so renaming BM_LeerPlan means changing it here
  // too.
  mesa_bench::ConRazones informe("BM_LeerPlan", "leer el plan");
  benchmark::RunSpecifiedBenchmarks(&informe);
  benchmark::Shutdown();
  return 0;
}
