// Contexts by event time within camera groups, their motion level and the thresholds that follow
// them (with the short-shot switch off, as the engine starts without RUVO_PLANOS_CORTOS).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "config/tablas.h"
#include "contexto/contexto.h"

using herramientas::Json;
using namespace contexto;

namespace {

// One scene per number, each holding only its motion score.
Json escenas(std::initializer_list<double> m) {
  Json r = Json::array();
  for (double x : m) r.push_back({{"motion_score", x}});
  return r;
}

// Absent values leave their keys out instead of writing null: no time means no
// recording_start_time, and an empty model means no metadata at all.
Json video(const std::string& cam, std::optional<double> t, Json sc = Json::array(), const std::string& modelo = "") {
  Json f = {{"type", "video"}, {"camera_id", cam}, {"scenes", sc}};
  if (t) f["recording_start_time"] = *t;
  if (!modelo.empty()) f["metadata"] = {{"modelo_camara", modelo}};
  return f;
}

}  // namespace

// The expected values fit the sorted element at index floor(q * (n - 1)). Ten values at 0.75 give
// 6.75, so index 6, which is 7; two values give index 0, the smaller one. An empty list gives 0.
TEST(Pct, PosicionInferiorSinInterpolar) {
  struct Caso {
    std::vector<double> v;
    double q, r;
  };
  const std::vector<Caso> casos = {{{}, 0.75, 0.0},          {{}, 0.1, 0.0},         {{5.0}, 0.75, 5.0},
                                   {{3.0, 1.0}, 0.75, 1.0},  {{3, 1, 2}, 0.75, 2.0}, {{4, 1, 3, 2}, 0.75, 3.0},
                                   {{1, 2, 3, 4, 5}, 0.75, 4.0}, {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 0.75, 7.0},
                                   {{1, 2, 3}, 1.0, 3.0},    {{1, 2, 3}, 0.0, 1.0}};
  for (const auto& c : casos) EXPECT_EQ(pct(c.v, c.q), c.r) << c.v.size() << " q=" << c.q;
}

TEST(GroupFiles, DosGruposConHuecoEntreIdsYVecindarios) {
  // Two models, so two camera groups of five files each.
  Json fa = Json::object();
  // Both cameras use the same times, so only the group can keep their files apart.
  for (int i = 0; i < 5; ++i) fa["/a/" + std::to_string(i) + ".mp4"] = video("A", 100.0 + i, escenas({1}), "Alfa");
  for (int i = 0; i < 5; ++i) fa["/b/" + std::to_string(i) + ".mp4"] = video("B", 100.0 + i, escenas({1}), "Beta");
  const Contextos g = group_files(fa);
  std::vector<int> a, b;
  for (int i = 0; i < 5; ++i) a.push_back(g.at("/a/" + std::to_string(i) + ".mp4"));
  for (int i = 0; i < 5; ++i) b.push_back(g.at("/b/" + std::to_string(i) + ".mp4"));
  EXPECT_EQ(a, (std::vector<int>{0, 1, 2, 3, 4}));
  // The second group starts at 12 and not at 5. The gap is wider than the reach of a
  // neighbourhood, three ids to each side.
  EXPECT_EQ(b, (std::vector<int>{12, 13, 14, 15, 16}));
  // Id 4 would reach up to 7, where nothing exists, so the window is cut at the end of its own
  // group; id 12 is cut at the start in the same way.
  EXPECT_EQ(vecindario(g, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(vecindario(g, 12), (std::vector<int>{12, 13, 14, 15}));
}

// Files at the same time are ordered by path, so x comes before y at 100. Files without a time
// follow all the timed ones, again by path, which puts a before b although their cameras differ.
TEST(GroupFiles, OrdenPorHoraSinHoraAlFinalYNoDependeDelOrdenDeEntrada) {
  std::vector<std::pair<std::string, Json>> filas = {
      {"/c/z.mp4", video("c1", 300.0)}, {"/c/y.mp4", video("c2", 100.0)}, {"/c/b.mp4", video("c1", std::nullopt)},
      {"/c/a.mp4", video("c2", std::nullopt)}, {"/c/x.mp4", video("c1", 100.0)}, {"/c/w.mp4", video("c2", 200.0)}};
  // Both cameras share the empty model and a calm motion: one group, interleaved by time.
  const std::map<std::string, int> esperado = {{"/c/x.mp4", 0}, {"/c/y.mp4", 1}, {"/c/w.mp4", 2},
                                               {"/c/z.mp4", 3}, {"/c/a.mp4", 4}, {"/c/b.mp4", 5}};
  // The fixed seed makes a failing order repeatable. The shuffle comes after the checks, so the
  // first round uses the order written above.
  std::mt19937 azar(7);
  for (int vuelta = 0; vuelta < 4; ++vuelta) {
    Json fa = Json::object();
    for (const auto& [k, v] : filas) fa[k] = v;
    const Contextos g = group_files(fa);
    for (const auto& [k, id] : esperado) EXPECT_EQ(g.at(k), id) << k << " vuelta " << vuelta;
    std::shuffle(filas.begin(), filas.end(), azar);
  }
}

// No rows give empty results. A single file is its own neighbourhood, and its scenes 1 4 7 9 at
// index floor(0.75 * 3) = 2 give 7.
TEST(GroupFiles, VaciosYUnSoloArchivo) {
  EXPECT_TRUE(group_files(Json::object()).empty());
  EXPECT_TRUE(group_motion(Json::object(), Contextos{}).empty());
  Json fa = {{"/v.mp4", video("A", 5.0, escenas({9, 1, 4, 7}))}};
  const Contextos g = group_files(fa);
  EXPECT_EQ(g.at("/v.mp4"), 0);
  EXPECT_EQ(vecindario(g, 0), std::vector<int>{0});
  EXPECT_EQ(group_motion(fa, g), (std::map<int, double>{{0, 7.0}}));
}

TEST(GroupMotion, P75DelVecindarioEscenasYFilasFaltantes) {
  Json fa = Json::object();
  // Ten files of one camera; file i has one scene of motion i, file 9 has no scenes, file 8 a scene
  // without a score.
  for (int i = 0; i < 10; ++i) {
    // A missing scene list and a missing score differ: file 9 adds no value to its neighbours'
    // lists, while file 8 adds a 0 that pulls the percentile down.
    Json f = video("A", 10.0 * i, escenas({static_cast<double>(i)}));
    if (i == 9) f.erase("scenes");
    if (i == 8) f["scenes"] = Json::array({Json::object()});
    fa["/a/" + std::to_string(i) + ".mp4"] = f;
  }
  const Contextos g = group_files(fa);
  // The window shrinks at both ends instead of shifting, so ids 0 and 9 see four files and id 5
  // sees seven.
  EXPECT_EQ(vecindario(g, 0), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(vecindario(g, 5), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(vecindario(g, 9), (std::vector<int>{6, 7, 8, 9}));
  const auto m = group_motion(fa, g);
  // File 9 has an entry too, although it has no scenes: its level comes from its neighbours.
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m.at(0), 2.0);  // 0 1 2 3
  EXPECT_EQ(m.at(5), 5.0);  // 0(file 8) 2 3 4 5 6 7 -> index 4
  EXPECT_EQ(m.at(9), 6.0);  // 6 7 0 -> sorted 0 6 7, index 1
  // With no scores anywhere in the neighbourhood the level is 0.
  Json calma = {{"/x.mp4", video("A", 1.0)}};
  EXPECT_EQ(group_motion(calma, group_files(calma)).at(0), 0.0);
}

TEST(MinDur, SinElInterruptorDevuelveLaBase) {
  // Stops the test at once if the switch is on, since a base of 2 at motion 15.5 would then give
  // 1.5 and the checks below would not apply.
  ASSERT_FALSE(MIN_DUR_ADAPTATIVO) << "this program runs without RUVO_PLANOS_CORTOS";
  for (double m : {0.0, 11.0, 15.5, 25.0}) EXPECT_EQ(min_dur(2.0, m), 2.0);
  EXPECT_EQ(min_dur(2.345, 30.0), 2.345);  // not rounded
}

// The percentile can raise the base up to 25 and never lowers it below the base, except that the
// ceiling also holds for the base itself: 30 becomes 25.
TEST(Thresholds, ElP75EntreLaBaseYElTope) {
  const Json& clipint = config::CLIPINT();
  // The last check passes the real table and relies on this base being below 18.3.
  ASSERT_EQ(clipint["level1_max_shake"], 12.0);
  struct Caso {
    double p75, base, r;
  };
  for (const auto& c : std::vector<Caso>{{8.0, 12.0, 12.0}, {18.3, 12.0, 18.3}, {30.0, 12.0, 25.0}, {5.0, 30.0, 25.0}}) {
    // The extra key shows that only the shake limit is returned, not a copy of the whole input.
    const Json r = thresholds(c.p75, {{"level1_max_shake", c.base}, {"otra", 1.0}});
    EXPECT_EQ(r, Json({{"level1_max_shake", c.r}})) << c.p75 << " " << c.base;
  }
  EXPECT_EQ(thresholds(18.3, clipint), Json({{"level1_max_shake", 18.3}}));
}

// In a moving context the light percentile raises the base up to a ceiling: 52 passes through and
// 80 stops at 67.5. A base of 70, already above that ceiling, stays at 70, unlike the shake limit,
// which is cut.
TEST(Luz, SoloEnContextoMovidoYConTope) {
  ASSERT_TRUE(config::CRITERIO()["luz"].get<bool>()) << "this program runs without RUVO_CRITERIO_LUZ";
  struct Caso {
    double p75, mov, base, r;
  };
  // The rows with motion 11 and 3 keep the base even at a percentile of 80, so motion must exceed
  // 11 before light matters.
  const std::vector<Caso> casos = {{40.0, 15.0, 45.0, 45.0}, {52.0, 15.0, 45.0, 52.0}, {80.0, 15.0, 45.0, 67.5},
                                   {80.0, 11.0, 45.0, 45.0}, {80.0, 3.0, 45.0, 45.0},  {80.0, 15.0, 70.0, 70.0},
                                   {0.0, 15.0, 45.0, 45.0}};
  for (const auto& c : casos) EXPECT_EQ(luz(c.p75, c.mov, c.base), c.r) << c.p75 << " " << c.mov << " " << c.base;
}
