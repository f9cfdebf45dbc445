// The scene pool merges, whole short takes and the clip reason text.
#include <gtest/gtest.h>

#include "perfilador_falso.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "tramonte/ensamblado.h"

namespace tramonte {
namespace {

using tramonte_prueba::PerfiladorFalso;
using tramonte_prueba::salida_de;

Json escena(double a, double b, Json extra = Json::object()) {
  // Rounding to three decimals keeps subtraction noise out of the duration, so 2.4 - 1.7 is stored
  // as 0.7.
  Json s = {{"start_time", a}, {"end_time", b}, {"duration", herramientas::redondear(b - a, 3)}};
  for (auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

Piscina pool_de(const std::string& v, const std::vector<Json>& escenas) {
  Piscina p;
  // The transcript text is the file path, which lets a test see whose transcript a merged entry
  // kept.
  for (const auto& s : escenas) p.push_back({v, s, Json{{"text", v}}});
  return p;
}

// Spans come out in pool order, unsorted, so comparisons also check the ordering.
std::vector<std::pair<double, double>> tramos(const Piscina& p) {
  std::vector<std::pair<double, double>> r;
  for (const auto& e : p) r.emplace_back(e.escena["start_time"].get<double>(), e.escena["end_time"].get<double>());
  return r;
}

TEST(EscenasCortas, BatchesGrowWhileTheirSumIsShort) {
  PerfiladorFalso f;
  const Medidas m = f.medidas();
  struct Caso {
    const char* nombre;
    std::vector<Json> escenas;
    std::vector<std::pair<double, double>> esperado;
  };
  // A batch keeps taking the next scene while its sum is under 2.0 and the gap is at most 0.5. So
  // 0.9 + 0.8 = 1.7 still takes 0.7 and closes at 2.4, leaving the last 0.6 s alone. A short scene
  // may absorb a 10 s one, but a batch that starts with 10 s is already full.
  const std::vector<Caso> casos = {
      {"0.9+0.8+0.7", {escena(0, 0.9), escena(0.9, 1.7), escena(1.7, 2.4), escena(2.4, 3.0)}, {{0, 2.4}, {2.4, 3.0}}},
      {"short absorbs long", {escena(0, 1.0), escena(1.3, 11.3)}, {{0, 11.3}}},
      {"long never extended", {escena(0, 10.0), escena(10.0, 11.0)}, {{0, 10.0}, {10.0, 11.0}}},
      {"gap 0.5 joins", {escena(9.0, 10.0), escena(10.5, 11.5)}, {{9.0, 11.5}}},
      {"gap 0.51 does not", {escena(9.0, 10.0), escena(10.51, 11.5)}, {{9.0, 10.0}, {10.51, 11.5}}},
      {"sorted by start", {escena(5, 8), escena(0, 3)}, {{0, 3}, {5, 8}}},
  };
  for (const auto& c : casos) EXPECT_EQ(tramos(_merge_short_scenes(pool_de("/v/a.mp4", c.escenas), 2.0, m)), c.esperado) << c.nombre;

  // The merged record: span duration, the longest member's type, the merged quality and means.
  const Piscina r = _merge_short_scenes(
      pool_de("/v/a.mp4", {escena(0, 0.9, {{"quality", "too_short"}, {"motion_score", 10}, {"timecode_end", "00:00:00:22"}, {"scene_type", "detail"}}),
                           escena(0.9, 1.7, {{"quality", "too_short"}, {"motion_score", 20}}),
                           escena(1.7, 2.4, {{"quality", "blurry"}, {"scene_type", "dance"}})}),
      2.0, m);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].escena["duration"], 2.4);
  // Two of the three members say too_short, but the label is not a majority vote: the remaining
  // blurry one wins.
  EXPECT_EQ(r[0].escena["quality"], "blurry");
  EXPECT_EQ(r[0].escena["scene_type"], "detail");  // 0.9 s is the longest member
  // A plain mean over all three members, (10 + 20 + 0) / 3 = 10; weighting by duration would give
  // about 10.4.
  EXPECT_EQ(r[0].escena["motion_score"], 10.0);    // the missing one counts as 0
  // The first member is the only one with a timecode_end, and its value survives the merge.
  EXPECT_EQ(r[0].escena["timecode_end"], "00:00:00:22");
  EXPECT_EQ(r[0].transcripcion, Json({{"text", "/v/a.mp4"}}));
}

TEST(EscenasCortas, SpeechFilesMergeUpToTheBaseMinimumAndFilesStayGrouped) {
  EstadoCorrida st;
  st.habla = {"/v/h.mp4"};
  st.min_dur_base = 1.5;
  PerfiladorFalso f;
  Medidas m = f.medidas();
  // Clearing the fake's own minimum lets completar supply one from st, which is what makes the
  // speech file differ.
  m.min_dur_de = nullptr;
  m = completar(m, &st);
  Piscina p = pool_de("/v/h.mp4", {escena(0, 0.8), escena(0.8, 1.6), escena(1.6, 2.2)});
  Piscina otra = pool_de("/v/o.mp4", {escena(0, 0.8), escena(0.8, 1.6), escena(1.6, 2.2)});
  // The pool becomes h, o, o, o, h, h, so the result can only come out grouped if the merge
  // gathers each file's scenes itself.
  p.insert(p.begin() + 1, otra.begin(), otra.end());  // interleaved files
  const Piscina r = _merge_short_scenes(p, 2.0, m);
  // The speech file closes its batch at 0.8 + 0.8 = 1.6, past its minimum of 1.5, and leaves
  // 1.6-2.2 apart. The other file needs 2.0, so it takes all three scenes up to 2.2.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].video, "/v/h.mp4");
  EXPECT_EQ(r[0].escena["end_time"], 1.6);
  EXPECT_EQ(r[1].video, "/v/h.mp4");
  EXPECT_EQ(r[2].video, "/v/o.mp4");
  EXPECT_EQ(r[2].escena["end_time"], 2.2);
}

TEST(EscenasNarrativas, RunsOfNarrativeScenes) {
  const std::vector<std::string> tipos = {"speech", "ceremony"};
  auto sp = [](double a, double b, Json extra = Json::object()) {
    Json e = {{"scene_type", "speech"}};
    for (auto& [k, v] : extra.items()) e[k] = v;
    return escena(a, b, e);
  };
  EXPECT_EQ(_merge_narrative_scenes(pool_de("/v/a", {sp(0, 10), sp(10.5, 20)}), tipos).size(), 1u);
  EXPECT_EQ(_merge_narrative_scenes(pool_de("/v/a", {sp(0, 10), sp(10.51, 20)}), tipos).size(), 2u);
  // A detail scene between two speeches breaks the run, even with no gap in time, and all three
  // stay separate.
  EXPECT_EQ(_merge_narrative_scenes(pool_de("/v/a", {sp(0, 5), escena(5, 6, {{"scene_type", "detail"}}), sp(6, 9)}), tipos).size(), 3u);
  // These two scenes would merge on their 0.5 s gap, but their file is in the exclusion set, so
  // they pass through unmerged and unsorted.
  const Piscina dem = _merge_narrative_scenes(pool_de("/v/a", {sp(10.5, 20), sp(0, 10)}), tipos, 0.5, {"/v/a"});
  EXPECT_EQ(tramos(dem), (std::vector<std::pair<double, double>>{{10.5, 20}, {0, 10}}));

  struct Caso {
    Json p1, p2;
    Json esperado;  // null: absent
  };
  // Presence is weighted by duration: (0.8 * 10 + 0.2 * 5) / 15 = 0.6. A member without a value
  // adds no weight, so 0.8 stays 0.8 rather than being diluted.
  const std::vector<Caso> casos = {{0.8, 0.2, 0.6}, {0.8, nullptr, 0.8}, {nullptr, nullptr, nullptr}};
  for (const auto& c : casos) {
    Json a = sp(0, 10), b = sp(10, 15, {{"motion_score", 40}});
    a["motion_score"] = 10;
    // A null in the table means the key is left out, not stored as null.
    if (!c.p1.is_null()) a["speaker_presence"] = c.p1;
    if (!c.p2.is_null()) b["speaker_presence"] = c.p2;
    const Piscina r = _merge_narrative_scenes(pool_de("/v/a", {a, b}), tipos);
    ASSERT_EQ(r.size(), 1u);
    // Motion uses a plain mean, (10 + 40) / 2 = 25; weighting by the 10 s and 5 s lengths would
    // give 20.
    EXPECT_EQ(r[0].escena["motion_score"], 25.0);
    EXPECT_EQ(r[0].escena["duration"], 15.0);
    if (c.esperado.is_null()) EXPECT_FALSE(r[0].escena.contains("speaker_presence"));
    else EXPECT_EQ(r[0].escena["speaker_presence"], c.esperado);
  }
  // Valued members without weight: their plain mean, never a division by zero.
  Json a = sp(0, 1, {{"speaker_presence", 0.3}}), b = sp(1, 2, {{"speaker_presence", 0.6}});
  // Without durations the weights add up to zero, which forces the fallback to (0.3 + 0.6) / 2 =
  // 0.45.
  a.erase("duration");
  b.erase("duration");
  EXPECT_EQ(_merge_narrative_scenes(pool_de("/v/a", {a, b}), tipos)[0].escena["speaker_presence"], 0.45);
}

TEST(TomaLimpia, SharpnessSettlesAndShakeStaysUnderTheLimit) {
  PerfiladorFalso f;
  const Medidas m = f.medidas();
  struct Caso {
    Json prof;
    bool limpia;
  };
  // A missing or empty profile is not clean. An opening sharpness of 700 against a later 1000
  // passes while 500 does not. Shake may be absent, and 12.0 is still accepted.
  const std::vector<Caso> casos = {
      {nullptr, false},
      {Json::object(), false},
      {{{"sharp_curve", {500, 900, 1000, 1000}}}, false},
      {{{"sharp_curve", {700, 900, 1000, 1000}}}, true},
      {{{"sharp_curve", {700, 900, 1000, 1000}}, {"shake_curve", {12.0}}}, true},
      {{{"sharp_curve", {700, 900, 1000, 1000}}, {"shake_curve", {12.01}}}, false},
  };
  for (const auto& c : casos) EXPECT_EQ(_toma_limpia(c.prof, "/v/a", m), c.limpia) << c.prof.dump();
}

// Seven files, each built to pass or fail one cheap test for being kept as a whole take. The pool
// holds eleven scenes: three for t1, one each for t2 to t5, and two each for t6 and t7.
class TomasEnteras : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [v, d] : std::vector<std::pair<std::string, double>>{
             {"/v/t1.mp4", 4.5}, {"/v/t2.mp4", 6.0}, {"/v/t3.mp4", 6.01}, {"/v/t4.mp4", 2.0}, {"/v/t6.mp4", 5.0}, {"/v/t7.mp4", 5.0}})
      dur.poner(v, d);
    auto add = [&](const std::string& v, std::vector<Json> es) {
      for (auto& e : pool_de(v, es)) pool.push_back(e);
    };
    const Json ts = {{"quality", "too_short"}};
    // Being too_short does not disqualify a scene here, since joining the three gives a take of
    // 4.5 s.
    add("/v/t1.mp4", {escena(0, 1.5, ts), escena(1.5, 3.0, ts), escena(3.0, 4.5, ts)});
    add("/v/t2.mp4", {escena(0, 6.0)});
    add("/v/t3.mp4", {escena(0, 6.01)});
    add("/v/t4.mp4", {escena(0, 2.0)});
    add("/v/t5.mp4", {escena(0, 3.0)});                               // no duration known
    add("/v/t6.mp4", {escena(0, 2.0), escena(2.6, 5.0)});             // gap 0.6
    // These scenes touch and the length fits, so the blurry label is what rules the take out.
    add("/v/t7.mp4", {escena(0, 2.0), escena(2.0, 5.0, {{"quality", "blurry"}})});
  }
  MapaOrden<double> dur;
  Piscina pool;
};

// The window is asked about only for t1 and t2. The upper limit of 6.0 is inclusive, so t2 passes
// and t3 at 6.01 does not; t4, at exactly 2.0, is not asked about either.
TEST_F(TomasEnteras, CandidatesPassTheCheapTestsThenTheirWindow) {
  PerfiladorFalso f;
  std::vector<std::string> preguntadas;
  // The callback may run on several worker threads at once, so the shared list needs a lock.
  std::mutex mx;
  const VentanaOk ok = [&](const std::string& v, double, double) {
    std::lock_guard<std::mutex> l(mx);
    preguntadas.push_back(v);
    return true;
  };
  const Piscina r = _tomas_cortas_enteras(pool, 2.0, 6.0, ok, dur, f.medidas());
  // Workers may ask in any order, so the names are sorted before comparing.
  std::sort(preguntadas.begin(), preguntadas.end());
  EXPECT_EQ(preguntadas, (std::vector<std::string>{"/v/t1.mp4", "/v/t2.mp4"}));
  // The three scenes of t1 become one entry, which removes two; t2 already was a single scene.
  ASSERT_EQ(r.size(), pool.size() - 2);
  EXPECT_EQ(r[0].video, "/v/t1.mp4");
  EXPECT_EQ(r[0].escena["quality"], "good");
  EXPECT_EQ(r[0].escena["_toma_entera"], true);
  EXPECT_EQ(r[0].escena["end_time"], 4.5);
  EXPECT_EQ(r[1].escena["_toma_entera"], true);
  EXPECT_EQ(r[1].escena["end_time"], 6.0);
  for (std::size_t i = 2; i < r.size(); ++i) {
    // From t3 onward the entries are unchanged but sit two places earlier, so result 2 matches
    // pool entry 4.
    EXPECT_EQ(r[i].escena, pool[i + 2].escena);
    EXPECT_FALSE(r[i].escena.contains("_toma_entera"));
  }
}

TEST_F(TomasEnteras, SameResultWithOneAndEightWorkersAndAFailingWindowKeepsTheTake) {
  PerfiladorFalso f;
  f.bueno("/v/t1.mp4", 5);
  f.bueno("/v/t2.mp4", 6);
  // The window of t2 throws although its profile is good, so only the read failure can keep it
  // from being marked.
  f.rotos = {"/v/t2.mp4"};
  Piscina uno, ocho;
  const std::string log = salida_de([&] {
    // The measures are created in the same scope as the window check built from them, so both last
    // for the whole call.
    Medidas m1 = f.medidas(1);
    uno = _tomas_cortas_enteras(pool, 2.0, 6.0, ventana_toma_entera(m1), dur, m1);
  });
  Medidas m8 = f.medidas(8);
  salida_de([&] { ocho = _tomas_cortas_enteras(pool, 2.0, 6.0, ventana_toma_entera(m8), dur, m8); });
  ASSERT_EQ(uno.size(), ocho.size());
  for (std::size_t i = 0; i < uno.size(); ++i) EXPECT_EQ(uno[i].escena, ocho[i].escena);
  EXPECT_EQ(uno[0].escena["_toma_entera"], true);
  // The unreadable take stays as it was, with one line.
  EXPECT_EQ(uno[1].video, "/v/t2.mp4");
  EXPECT_FALSE(uno[1].escena.contains("_toma_entera"));
  // The full output is compared, so the takes that were measured or skipped must print nothing.
  EXPECT_EQ(log, "  [Plan] t2.mp4: ventana sin medir (lectura fallida)\n");
}

// A failed read is turned into a log line, but an interruption must not be swallowed that way: it
// has to leave the four workers and reach the caller.
TEST_F(TomasEnteras, AnInterruptionPassesThrough) {
  PerfiladorFalso f;
  // The explicit bool is needed because a body that only throws would be deduced as void, which
  // does not convert to this callback type.
  const VentanaOk ok = [](const std::string&, double, double) -> bool { throw plataforma::Interrupcion(15); };
  EXPECT_THROW(_tomas_cortas_enteras(pool, 2.0, 6.0, ok, dur, f.medidas(4)), plataforma::Interrupcion);
}

TEST(RazonClip, PhrasesInTheirOrder) {
  struct Caso {
    Json escena, desglose;
    std::string texto, esperado;
  };
  // Motion adds no phrase at 4.9, reads as soft from 5 to 30 and as active at 30.5. A highlight
  // needs 0.7, so 0.69 adds nothing. A text of one space still counts as audio, and the score
  // keeps its stored form: 70 and 70.0 print differently, and a missing total prints 0.
  const std::vector<Caso> casos = {
      {{{"motion_score", 2}}, Json::object(), "", "score=0"},
      {{{"face_count", 1}, {"motion_score", 5}, {"highlight_regions", {{{"score", 0.7}}}}}, {{"total", 80}}, "hola",
       "caras visibles, movimiento suave, highlight de alta calidad, audio relevante, score=80"},
      {{{"motion_score", 30}}, {{"total", 70.0}}, "", "movimiento suave, score=70.0"},
      {{{"motion_score", 30.5}}, {{"total", 70}}, " ", "movimiento activo, audio relevante, score=70"},
      {{{"motion_score", 4.9}, {"highlight_regions", {{{"score", 0.4}}, {{"score", 0.69}}}}}, {{"total", 72.35}}, "", "score=72.35"},
      {{{"highlight_regions", Json::array()}}, {{"total", 1}}, "", "score=1"},
  };
  for (const auto& c : casos) EXPECT_EQ(build_clip_reason(c.escena, c.desglose, c.texto), c.esperado);
}

}  // namespace
}  // namespace tramonte
