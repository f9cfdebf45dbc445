// The verdict of a story plan: its rules, texts and summary, read from the data folder's clip
// profiles (made by the clip profiler on a generated video) and the songs' cached analyses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "herramientas/archivos.h"
#include "holvendra/holvendra.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/perfil_clip.h"
#include "quistora/quistora.h"
#include "trivasco/tests/cancion_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Starts at 0 whatever its length, so two of these would overlap and count as a repeat; plan_de
// lays clips end to end instead.
Json musica(double dur) { return {{"video_file", "x.mp4"}, {"start", 0.0}, {"end", dur}, {"duration", dur}}; }

// Music clips of these lengths, in a row of one video (no repeats).
Json plan_de(const std::vector<double>& durs, int stretched = 0) {
  Json tl = Json::array();
  double s = 0.0;
  for (const double d : durs) {
    tl.push_back({{"video_file", "x.mp4"}, {"start", s}, {"end", s + d}, {"duration", d}});
    s += d;
  }
  // There is no "music" key, so no cut can be measured and the beat rule stays silent unless a
  // test adds songs.
  return {{"timeline", tl}, {"report", {{"stretched_blocks", stretched}}}};
}

// The video, its profiles and the song are made once and shared by the tests. A test changes only
// copies written to its own `dir`, which is also the data folder it passes to evaluate, so edits
// do not leak into the next test.
class Evaluacion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new fs::path(prueba::carpeta("quistora-eval"));
    // Nine seconds, cut below into three touching clips of 3 s: 0-3, 3-6 and 6-9.
    const fs::path v = medios_prueba::video({.duracion = 9.0, .patron = "smptebars"});
    Json tl = Json::array();
    for (int i = 0; i < 3; ++i)
      tl.push_back({{"video_file", v.string()}, {"start", 3.0 * i}, {"end", 3.0 * i + 3.0}, {"duration", 3.0}});
    std::ostringstream o;
    *perfiles_ = quibrano::ensure_clip_profiles({{"timeline", tl}}, *base_, quibrano::personas_con(ostrival::get_detr_model), false, o);
    *clips_ = tl;
    // Songs: beats every second from 0 (grid every half second).
    trivasco_prueba::Cancion c;
    c.beats = trivasco_prueba::cada(1.0, 0.0, 120.0);
    cancion_ = new fs::path(*base_ / "musica/uno.wav");
    trivasco_prueba::sembrar(*cancion_, c);
  }

  // The clip profiles file of `dir` with the profiler's records, changed by `cambiar`.
  void perfiles_en(const fs::path& dir, const std::function<void(Json&)>& cambiar) {
    // Starts from the file the profiler left in the shared folder and saves the edited copy in
    // `dir`, leaving the shared one as it was.
    Json d = herramientas::leer_json(*base_ / "clip_profiles.json");
    cambiar(d["profiles"]);
    herramientas::escribir_json(dir / "clip_profiles.json", d, herramientas::kFormaUtf8);
  }
  // The shipped template with the adjacency limit `limite` (none: the key removed).
  void plantilla(const Json& limite) {
    Json t = holvendra::load_template();
    // Removing the key, rather than writing null, is what makes evaluate fall back to 0.85.
    if (limite.is_null()) t["variety"].erase("max_adjacent_sim");
    else t["variety"]["max_adjacent_sim"] = limite;
    herramientas::escribir_json(dir.ruta() / "plantilla.json", t);
    // From here on the test's evaluate calls read this template, as they pass `tpl`.
    tpl = dir.ruta() / "plantilla.json";
  }
  // Builds the same key as _profile_for, so an edited record is found by its exact key and not by
  // the range search.
  static std::string clave(int i) {
    const Json& c = (*clips_)[i];
    return quibrano::clave_clip(c["video_file"].get<std::string>(), c["start"].get<double>(), c["end"].get<double>());
  }

  std::optional<fs::path> tpl;  // the style template the checks read; none: the shipped one
  // These two stay null until SetUpTestSuite runs, while perfiles_ and clips_ start as empty
  // objects that it assigns through.
  static inline fs::path* base_ = nullptr;
  static inline fs::path* cancion_ = nullptr;
  static inline Json* perfiles_ = new Json();
  static inline Json* clips_ = new Json();
  // A member and not static: the framework builds a new fixture per test, so each test gets its
  // own.
  prueba::Carpeta dir{"quistora-eval"};
};

// The data folder has no profiles and the plans have no songs or blocks, so only the length rules
// can speak.
TEST_F(Evaluacion, ReglasDeDuracion) {
  struct Caso {
    std::vector<double> durs;
    int stretched;
    std::vector<std::string> fails;
  };
  // The rows sit on the limits. Lengths 1.9, 2.5, 2.5 have a median of 2.5, still allowed, but one
  // short shot in three is 33%. A single 0.8 meets the lower bound exactly. With stretched at 1, a
  // median of 2.8 passes and 3.2 is still over 3.0.
  const std::vector<Caso> casos = {
      {{0.8}, 0, {}},
      {{2.0, 1.0}, 0, {}},  // 2.0 is not short: a share of exactly half passes
      {{1.9, 2.5, 2.5}, 0, {"solo 33% de planos <2s (mínimo 50%)"}},
      {{0.5, 0.7}, 0, {"mediana 0.60s fuera de [0.8, 2.5]"}},
      {{1.0, 2.8, 2.8}, 0, {"mediana 2.80s fuera de [0.8, 2.5]", "solo 33% de planos <2s (mínimo 50%)"}},
      {{1.0, 2.8, 2.8}, 1, {}},
      {{2.5}, 2, {}},
      {{3.2}, 1, {"mediana 3.20s fuera de [0.8, 3.0]"}},
  };
  for (const auto& c : casos) {
    const Json v = quistora::evaluate(plan_de(c.durs, c.stretched), dir.ruta(), tpl);
    EXPECT_EQ(v["fails"], Json(c.fails)) << Json(c.durs).dump() << " " << c.stretched;
    EXPECT_EQ(v["pass"], c.fails.empty());
  }
  // Sorted, the lengths are 1.0, 1.25, 1.5, 2.5: the median is (1.25 + 1.5) / 2 = 1.375, given as
  // 1.38, and three of four are under 2 s, hence 0.75.
  const Json v = quistora::evaluate(plan_de({1.0, 1.25, 2.5, 1.5}), dir.ruta(), tpl);
  // Compared as text, so a number's written form counts too: 0 and 0.0 would differ.
  EXPECT_EQ(v.dump(),
            Json({{"pass", true}, {"fails", Json::array()}, {"median_dur", 1.38}, {"pct_short", 0.75},
                  {"on_beat_pct", nullptr}, {"repeats", 0}, {"zoom_violations", 0}, {"fallback_dirty", 0},
                  {"max_adjacent_sim", nullptr}, {"summary", "4 planos · mediana 1.38s · beat s/d · 0 repes · 0 zoom"}})
                .dump());
}

// A plan that leaves most of its beat slots empty fails, counted over all its music blocks.
TEST_F(Evaluacion, SlotsLlenosDelPlan) {
  struct Bloque {
    int chosen, n_slots;
    int stretched_slots = 0;  // 0: the block kept its first plan
  };
  struct Caso {
    std::vector<Bloque> bloques;
    std::vector<std::string> fails;
  };
  // Blocks are summed before the share is taken: 5/8 alone would pass, but with 10/24 the plan has
  // 15/32, under half. 1/1 with 0/1 makes 1/2 and passes. For 3 chosen of 10 slots, a kept plan of
  // 5 gives 3/5 and passes, and one of 7 gives 3/7 and fails.
  const std::vector<Caso> casos = {
      {{{7, 64}}, {"solo 7/64 slots llenos (mínimo 50%)"}},
      {{{32, 64}}, {}},  // exactly half passes
      {{{5, 8}, {10, 24}}, {"solo 15/32 slots llenos (mínimo 50%)"}},
      {{{1, 1}, {0, 1}}, {}},
      {{}, {}},
      // A stretched block is measured against the plan it kept.
      {{{3, 10, 5}}, {}},
      {{{3, 10, 7}}, {"solo 3/7 slots llenos (mínimo 50%)"}},
  };
  for (const auto& c : casos) {
    // Median 1.25 with both shots short, so no length rule adds a text of its own.
    Json p = plan_de({1.0, 1.5});
    p["report"]["blocks"] = Json::array();
    for (const auto& b : c.bloques) {
      Json r = {{"slot", "party"}, {"song", "S"}, {"n_slots", b.n_slots}, {"chosen", b.chosen}, {"discarded", Json::array()}};
      // Written only when not zero, so an unstretched block lacks the key altogether.
      if (b.stretched_slots) r["stretched_slots"] = b.stretched_slots;
      p["report"]["blocks"].push_back(r);
    }
    const Json v = quistora::evaluate(p, dir.ruta(), tpl);
    EXPECT_EQ(v["fails"], Json(c.fails)) << p["report"].dump();
    EXPECT_EQ(v["pass"], c.fails.empty());
  }
}

TEST_F(Evaluacion, SinClipsMusicales) {
  // The whole verdict is compared, so an extra measure key in this early answer would fail the
  // test.
  const Json sin = {{"pass", false}, {"fails", {"sin clips musicales"}}, {"summary", "sin clips musicales"}};
  EXPECT_EQ(quistora::evaluate({{"timeline", Json::array()}}, dir.ruta(), tpl), sin);
  // A timeline holding only speech must give the same verdict as an empty one.
  Json habla = musica(2.0);
  habla["is_speech"] = true;
  EXPECT_EQ(quistora::evaluate({{"timeline", {habla}}}, dir.ruta(), tpl), sin);
}

TEST_F(Evaluacion, CortesEnBeatPorCientoYAnalisisUnaVez) {
  struct Caso {
    std::vector<double> durs;
    Json pct;
    std::vector<std::string> fails;
  };
  // The 0.25 s shot moves the cuts after it off the half-second grid. Row one has cuts at 1 to 8
  // and at 8.25, so 8 of 9 are on the beat. In row two only 1, 2 and 3 hit out of 8 cuts; 37.5%
  // prints as 38%. Row three has 9 of 10, and exactly 0.9 passes.
  const std::vector<Caso> casos = {
      {{1, 1, 1, 1, 1, 1, 1, 1, 0.25, 1}, 0.889, {"solo 89% de cortes en beat (objetivo ≥90%)"}},
      {{1, 1, 1, 0.25, 1, 1, 1, 1, 1}, 0.375, {"solo 38% de cortes en beat (objetivo ≥90%)"}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 0.25, 1}, 0.9, {}},
  };
  for (const auto& c : casos) {
    Json p = plan_de(c.durs);
    const Json seg = {{"file", cancion_->string()}, {"song_in", 0.0}, {"timeline_start", 0.0}, {"timeline_end", 100.0}};
    // The same segment listed twice must not count a cut twice: the first match is used, and the
    // file needs one analysis.
    p["music"] = {{"songs", {seg, seg}}};
    const Json v = quistora::evaluate(p, dir.ruta(), tpl);
    EXPECT_EQ(v["on_beat_pct"], c.pct);
    EXPECT_EQ(v["fails"], Json(c.fails)) << c.pct;
  }
  // The song file does not exist, so its analysis fails and the one cut goes unmeasured: null and
  // "s/d", not 0%.
  Json p = plan_de({1.0, 1.0});
  p["music"] = {{"songs", {{{"file", (dir.ruta() / "falta.wav").string()}, {"song_in", 0.0}, {"timeline_start", 0.0},
                            {"timeline_end", 9.0}}}}};
  const Json v = quistora::evaluate(p, dir.ruta(), tpl);
  EXPECT_TRUE(v["on_beat_pct"].is_null());
  EXPECT_NE(v["summary"].get<std::string>().find(" · beat s/d · "), std::string::npos);
  // Unlike a track that cannot be analysed, a song entry without its file name is an error for the
  // whole evaluation.
  p["music"]["songs"][0].erase("file");
  EXPECT_THROW(quistora::evaluate(p, dir.ruta(), tpl), std::exception);
}

TEST_F(Evaluacion, PerfilesDelProyecto) {
  // The profiler's records of the three clips: embeddings 0.93 alike on the first two, zoom on the third.
  perfiles_en(dir.ruta(), [&](Json& p) {
    p[clave(0)]["embedding"] = {1.0, 0.0};
    // Both vectors have length 1, since 0.93² + (1 - 0.93²) = 1, so their dot product is 0.93.
    p[clave(1)]["embedding"] = {0.93, std::sqrt(1.0 - 0.93 * 0.93)};
    p[clave(2)]["zoom"] = Json::array();
    // Takes its length from the profiler's own shake curve, so the made-up zoom samples cover the
    // clip as the real ones would.
    for (std::size_t k = 0; k < (*perfiles_)[clave(2)]["shake_curve"].size(); ++k)
      p[clave(2)]["zoom"].push_back(0.5);
  });
  Json tl = *clips_;
  Json habla = tl[1];
  habla["is_speech"] = true;
  // This video has no profile: if the speech clip stayed in the list, the first two music clips
  // would no longer be compared.
  habla["video_file"] = "otra.mp4";
  tl.insert(tl.begin() + 1, habla);  // neighbours across a speech
  struct Caso {
    Json limite;
    bool cobertura;
    std::vector<std::string> fails;
    std::string cola;
  };
  // The limit 0.93 passes because only a higher value fails. A null limit removes the key, so 0.85
  // applies. The rows with 0 and 0.0 check that the text repeats the limit as the template wrote
  // it.
  const std::vector<Caso> casos = {
      {0.9, false, {"1 plano(s) con zoom/temblor en la ventana elegida", "adyacencia máx 0.93 > 0.9"}, ""},
      {0.93, true, {}, " · ⚠ 1 de cobertura mínima con material flojo"},
      {nullptr, true, {"adyacencia máx 0.93 > 0.85"}, " · ⚠ 1 de cobertura mínima con material flojo"},
      {0, true, {"adyacencia máx 0.93 > 0"}, " · ⚠ 1 de cobertura mínima con material flojo"},
      {0.0, true, {"adyacencia máx 0.93 > 0.0"}, " · ⚠ 1 de cobertura mínima con material flojo"},
  };
  for (const auto& c : casos) {
    plantilla(c.limite);
    Json t = tl;
    // Index 3 is the third music clip, the one with zoom, shifted by the speech clip put in at 1.
    // Marking it moves its violation from zoom_violations to fallback_dirty.
    if (c.cobertura) t[3]["coverage_fallback"] = true;
    // The clips last 3 s; counting the plan as stretched lets that median pass and turns off the
    // short-shot rule, leaving only the rules under test.
    const Json v = quistora::evaluate({{"timeline", t}, {"report", {{"stretched_blocks", 1}}}}, dir.ruta(), tpl);
    EXPECT_EQ(v["fails"], Json(c.fails)) << c.limite;
    EXPECT_EQ(v["max_adjacent_sim"], 0.93);
    EXPECT_EQ(v["zoom_violations"], c.cobertura ? 0 : 1);
    EXPECT_EQ(v["fallback_dirty"], c.cobertura ? 1 : 0);
    EXPECT_EQ(v["summary"], "3 planos · mediana 3.00s · beat s/d · 0 repes · " + std::string(c.cobertura ? "0" : "1") +
                                " zoom" + c.cola);
  }
  // Unreadable profiles: nothing to measure.
  dir.escribir("clip_profiles.json", "{roto");
  // Without a report the length rules fail here, so only the two profile measures are checked.
  const Json v = quistora::evaluate({{"timeline", tl}}, dir.ruta(), tpl);
  EXPECT_TRUE(v["max_adjacent_sim"].is_null());
  EXPECT_EQ(v["zoom_violations"], 0);
}

// Breaks every rule at once, to fix the order and wording of the texts.
TEST_F(Evaluacion, ReglasEnSuOrden) {
  plantilla(0.5);
  perfiles_en(dir.ruta(), [&](Json& p) {
    p[clave(0)]["embedding"] = {1.0, 0.0};
    p[clave(1)]["embedding"] = {1.0, 0.0};
    // One record, but the second clip is used twice below, so two clips violate.
    for (auto& z : p[clave(1)]["zoom"]) z = 1.0;
  });
  // The repeated clip gives one overlapping pair, and the equal embeddings give a similarity of
  // 1.00.
  Json tl = Json::array({(*clips_)[0], (*clips_)[1], (*clips_)[1]});
  for (auto& c : tl) c["duration"] = 3.0;
  Json p = {{"timeline", tl}};
  // Starting 0.25 s into the song puts the cuts at 3 and 6 on song seconds 3.25 and 6.25, both
  // midway between grid points, so 0% are on the beat.
  p["music"] = {{"songs", {{{"file", cancion_->string()}, {"song_in", 0.25}, {"timeline_start", 0.0}, {"timeline_end", 99.0}}}}};
  p["report"] = {{"blocks", {{{"slot", "party"}, {"song", "S"}, {"n_slots", 9}, {"chosen", 3}, {"discarded", Json::array()}}}}};
  const Json v = quistora::evaluate(p, dir.ruta(), tpl);
  EXPECT_EQ(v["fails"], Json({"mediana 3.00s fuera de [0.8, 2.5]", "solo 0% de planos <2s (mínimo 50%)",
                              "solo 0% de cortes en beat (objetivo ≥90%)", "1 repetición(es) de material",
                              "2 plano(s) con zoom/temblor en la ventana elegida", "adyacencia máx 1.00 > 0.5",
                              "solo 3/9 slots llenos (mínimo 50%)"}));
  EXPECT_EQ(v["summary"], "3 planos · mediana 3.00s · 0% en beat · 1 repes · 2 zoom");
  // A named template that does not exist is an error; the shipped one does not take its place.
  tpl = dir.ruta() / "falta.json";
  EXPECT_THROW(quistora::evaluate(p, dir.ruta(), tpl), std::exception);
  p["timeline"][0].erase("duration");
  EXPECT_THROW(quistora::evaluate(p, dir.ruta(), tpl), std::exception);
}

}  // namespace
