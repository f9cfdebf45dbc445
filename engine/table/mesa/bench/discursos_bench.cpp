// The speech side of the table (rows of 50 speeches of three angles each, 20 user links, the
// microphone summary and lanes) on a synthetic wedding of 15,000 rows, as a ratio against the
// fragment rows of that cut; and the strongest stretch of a 30-minute speech as a ratio against
// one pass of words_in_range over it, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discursos/discursos.h"
#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "mesa/discursos.h"
#include "mesa/mesa.h"
#include "nodurel/nodurel.h"
#include "prueba/carpeta.h"
#include "razones.h"
#include "velandra/resultados.h"

namespace {

using herramientas::Json;

// Files come in groups of kAngulos that share a start time, so 3,000 files make 1,000 moments. The
// first 150 belong to the 50 speeches.
constexpr int kArchivos = 3000;
// Counts speech shots too: 50 speeches of 3 angles give 150 rows, and the filler loop adds the
// other 14,850.
constexpr int kFilas = 15000;
constexpr int kDiscursos = 50;
constexpr int kAngulos = 3;
constexpr int kEnlaces = 20;

// Adding 10000 to the index keeps each path distinct and the name at five digits: file 5 becomes
// "/Volumes/Boda/Cámara 1/C10005.MP4". Candidates, shots, links and the index all match on this
// exact string, so every path must come from here.
std::string ruta(int a) { return "/Volumes/Boda/Cámara " + std::to_string(a % 4) + "/C" + std::to_string(10000 + a) + ".MP4"; }

// Holds the inputs both in memory (plan, fa, idx) and as files in the folder `c`. The benchmarks
// pass `c.ruta()` on, so the object has to outlive them.
struct Boda {
  prueba::Carpeta c{"discursos-bench"};
  Json plan, fa = Json::object();
  mesa::Indice idx;
  mesa::Servicios sv;

  Boda() {
    Json timeline = Json::array(), log = Json::array(), cands = Json::array(), fichas = Json::object(), links = Json::array();
    for (int a = 0; a < kArchivos; ++a) {
      idx.emplace(ruta(a), a);
      // The integer division gives three consecutive files the same start: files 3, 4 and 5 all
      // begin at 1700. Groups are 700 s apart and takes last 600 s, so takes of different groups
      // never overlap.
      fa[ruta(a)] = {{"recording_start_time", 1000.0 + 700.0 * (a / kAngulos)}, {"camera_id", std::to_string(a % kAngulos)},
                     {"metadata", {{"duration_seconds", 600.0}}}};
    }
    // Speech s: files 3s..3s+2, the first on V1 with a microphone block, the others stacked.
    for (int s = 0; s < kDiscursos; ++s) {
      const std::string lead = ruta(kAngulos * s);
      for (int k = 0; k < kAngulos; ++k) {
        const std::string vf = ruta(kAngulos * s + k);
        // The three angles share `grupo`, the path of the first. `inicio_abs` is the files'
        // recording start plus the 10 s where the used span begins: speech 2 has files starting at
        // 2400, hence 2410.
        cands.push_back({{filas::kVideo, vf}, {"speech_duration", 300.0}, {"strong", k == 0}, {"grupo", lead},
                         {"mic", k == 0 ? "verde" : "ambar"}, {"usado", {10.0, 310.0}}, {"inicio_abs", 1010.0 + 700.0 * s}});
        Json e = {{filas::kVideo, vf}, {"start", 10.0}, {"end", 310.0}};
        if (k == 0) {
          // The file named here is the `audio_corregido` of recording s % 10 in the records below,
          // and the two strings must stay equal. The latest position is 980 s, so 300 s more still
          // fits in a 7,200 s recording.
          e["velandra"] = {{"archivo", "/aud/corr" + std::to_string(s % 10) + ".wav"}, {"inicio_en_archivo", 20.0 * s},
                           {"duracion", 300.0}, {"desde", 0.0}};
        } else {
          // Tracks 1 and 2 sit above the lead shot, and `stack_ref` names that lead by path.
          e["track"] = k;
          e["stack_ref"] = lead;
          e["sync_metodo"] = "audio_fino";
        }
        timeline.push_back(e);
      }
    }
    for (int k = 0; k < kFilas - kDiscursos * kAngulos; ++k) {
      // Filler rows start at file 150, past the speeches' files, so they add nothing to a speech's
      // takes. `n` runs from 0 to 4, which keeps the last span at 24 to 28.5 s, inside the 600 s
      // take.
      const int a = kDiscursos * kAngulos + k % (kArchivos - kDiscursos * kAngulos), n = k / kArchivos;
      Json q = {{filas::kVideo, ruta(a)}, {"start", n * 6.0}, {"end", n * 6.0 + 4.5}};
      // One filler row in three is placed: 4,950 shots, against 9,900 discards.
      if (k % 3 == 0) timeline.push_back(q);
      else {
        // A `k` with remainder 1 modulo 60 also has remainder 1 modulo 3, so these hand removals
        // always fall among the discards.
        q["reason"] = k % 60 == 1 ? "quitado_usuario" : "low_score";
        log.push_back(q);
      }
    }
    for (int r = 0; r < 10; ++r)
      fichas["/aud/Zoom/R" + std::to_string(r) + ".WAV"] = {
          {"clase", "voz"}, {"duracion_s", 7200.0}, {"nivel_db", -20.0}, {"audio_corregido", "/aud/corr" + std::to_string(r) + ".wav"},
          {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0 + 7000.0 * r}}},
          {"sincronia", {{"estado", "fino"}, {"epoch", 1000.0 + 7000.0 * r}, {"camaras", Json::array()}, {"saltos", Json::array()}}}};
    // Clips 1000 to 1019 lie outside the speeches' files, so the links add to the speech material
    // instead of repeating it. Each of the ten recordings gets two.
    for (int l = 0; l < kEnlaces; ++l)
      links.push_back({{"clip", ruta(1000 + l)}, {"audio", "/aud/Zoom/R" + std::to_string(l % 10) + ".WAV"}, {"pos_s", 3.0 * l}});
    plan = Json{{"timeline", timeline}, {"discard_log", log}};
    velandra::guardar_velandra(c.ruta(), fichas, "/aud");
    enlaces::poner(c.ruta(), links);
    herramientas::escribir_json(c.ruta() / discursos::ARCHIVO, {{"version", 1}, {"candidates", cands}});
    sv.velandra_leer = [](const std::filesystem::path& d) { return velandra::leer_velandra(d); };
    sv.enlaces_con_enlaces = [](const Json& f, const std::filesystem::path& d) {
      // Receives the third argument of `con_enlaces` and is dropped, because the slot returns a
      // single value.
      Json g;
      return Json(enlaces::con_enlaces(f, d, g));
    };
    mesa::con_discursos(sv);
  }
};

// The local static is built on the first call and then shared, so the cost of building the wedding
// is paid once.
Boda& boda() {
  static Boda b;
  return b;
}

// The baseline: the fragment rows of the cut.
void BM_base_PlanosDelPlan(benchmark::State& st) {
  const Boda& b = boda();
  for (auto _ : st) benchmark::DoNotOptimize(mesa::planos_del_plan_de(b.plan, {}, b.idx, 2.0));
}
// The registered name has to begin with the prefix that Informe hands to ConRazones, or no ratios
// are printed.
BENCHMARK(BM_base_PlanosDelPlan)->Unit(benchmark::kMillisecond);

void BM_LadoDiscursos(benchmark::State& st) {
  const Boda& b = boda();
  // Declared outside the loop so that the last iteration's lane count is still there for the
  // counter.
  std::size_t carriles = 0;
  for (auto _ : st) {
    // The order is a chain: the speeches feed `enlazados`, and its `extra` and `suyos` feed
    // `microfonos` together with those same speeches. The time therefore covers the whole speech
    // side, not one step.
    Json hablas = mesa::discursos(b.c.ruta(), b.idx, b.plan, b.fa, b.sv);
    const mesa::Enlazados e = mesa::enlazados(b.c.ruta(), b.idx, hablas, b.plan, b.fa, b.sv);
    const Json lanes = mesa::microfonos(b.plan, b.idx, hablas, e.extra, e.suyos, b.sv);
    benchmark::DoNotOptimize(mesa::mic(b.c.ruta(), b.sv));
    carriles = lanes.size();
  }
  st.counters["carriles"] = static_cast<double>(carriles);
}
BENCHMARK(BM_LadoDiscursos)->Unit(benchmark::kMillisecond);

// A 30-minute speech: a segment of 8 words every 3 s, applause every minute.
struct Discurso {
  // 600 segments of 8 words make 4,800 words over 1,800 s, with 0.4 s of silence between segments.
  // The applause falls at 30, 90 and so on up to 1770 s.
  Json tr, eventos = Json::array();
  Discurso() {
    Json segs = Json::array();
    for (int i = 0; i < 600; ++i)
      segs.push_back({{"start", 3.0 * i}, {"end", 3.0 * i + 2.6}, {"text", "gracias a todos por estar hoy con nosotros"}});
    for (int m = 0; m < 30; ++m) eventos.push_back({{"kind", "aplauso"}, {"start", 60.0 * m + 30}, {"peak_t", 60.0 * m + 31}, {"strength", 0.5}});
    tr = {{"segments", segs}};
  }
};

void BM_PalabrasUnaPasada(benchmark::State& st) {
  // Static because the library may call this function several times while it settles the iteration
  // count.
  static const Discurso d;
  for (auto _ : st) benchmark::DoNotOptimize(nodurel::words_in_range(d.tr, 0.0, 1800.0));
}
BENCHMARK(BM_PalabrasUnaPasada)->Unit(benchmark::kMillisecond);

void BM_TramoPotente(benchmark::State& st) {
  static const Discurso d;
  // Uses the same text and the same 0 to 1800 range as the single pass, which is what makes the
  // ratio between them meaningful.
  for (auto _ : st) benchmark::DoNotOptimize(discursos::tramo_potente(d.tr, d.eventos, 0.0, 1800.0));
}
BENCHMARK(BM_TramoPotente)->Unit(benchmark::kMillisecond);

// The table's ratios, then the strongest stretch against one words_in_range pass.
class Informe : public mesa_bench::ConRazones {
 public:
  Informe() : ConRazones("BM_base_PlanosDelPlan", "armar las filas") {}
  // Results can arrive over several calls, so the two times are kept in members until Finalize.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.benchmark_name() == "BM_PalabrasUnaPasada") palabras_ = r.GetAdjustedRealTime();
      if (r.benchmark_name() == "BM_TramoPotente") tramo_ = r.GetAdjustedRealTime();
    }
    ConRazones::ReportRuns(runs);
  }
  void Finalize() override {
    ConRazones::Finalize();
    // When a filter leaves out the single pass, `palabras_` stays 0 and the line is skipped
    // instead of dividing by zero.
    if (palabras_ > 0) std::printf("\nrazón del tramo potente contra una pasada de words_in_range: %.1f\n", tramo_ / palabras_);
  }

 private:
  double palabras_ = 0, tramo_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the wedding before any benchmark runs, so its cost stays out of the times.
  boda();
  Informe informe;
  benchmark::RunSpecifiedBenchmarks(&informe);
  benchmark::Shutdown();
  return 0;
}
