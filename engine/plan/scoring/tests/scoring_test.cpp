// The scene score: each factor's range and shape, the bonus, and the order of the breakdown.
#include <gtest/gtest.h>

#include <thread>

#include "scoring/scoring.h"

namespace scoring {
namespace {

TEST(Puntaje, FactorsFollowTheirRules) {
  struct Caso {
    Json escena;
    std::string texto, tipo;
    double hook, flow, value, engagement, bonus;
  };
  const std::vector<Caso> casos = {
      // nothing in frame, still, 1.5 s detail
      {{{"duration", 1.5}}, "", "detail", 0, 12.5, 12, 0, 0},
      // two faces, motion in range, 5 s ceremony with a key moment
      {{{"duration", 5.0}, {"face_count", 2}, {"motion_score", 10}}, "and now the ring, I do", "ceremony", 23, 25, 35, 15, 0},
      // long, wild dance without a duration: end - start is used
      {{{"start_time", 10.0}, {"end_time", 40.0}, {"motion_score", 80}, {"face_count", 5}}, "", "dance", 18, 10, 20, 0, 0},
      // a highlight region of 0.8 gives 4 points; an unknown type takes 12
      {{{"duration", 12.0}, {"motion_score", 2.5}, {"highlight_regions", Json::array({{{"score", 0.3}}, {{"score", 0.8}}})}},
       "", "cocktail", 0, 21, 12, 7.5, 4},
  };
  for (const auto& c : casos) {
    const auto [total, b] = score_scene_quad(c.escena, c.texto, c.tipo);
    SCOPED_TRACE(c.escena.dump());
    EXPECT_DOUBLE_EQ(b["hook"].get<double>(), c.hook);
    EXPECT_DOUBLE_EQ(b["flow"].get<double>(), c.flow);
    EXPECT_DOUBLE_EQ(b["value"].get<double>(), c.value);
    EXPECT_DOUBLE_EQ(b["engagement"].get<double>(), c.engagement);
    EXPECT_DOUBLE_EQ(b["highlight_bonus"].get<double>(), c.bonus);
    EXPECT_DOUBLE_EQ(total, c.hook + c.flow + c.value + c.engagement + c.bonus);
    EXPECT_DOUBLE_EQ(b["total"].get<double>(), total);
  }
}

TEST(Puntaje, StaysWithinItsScaleAndKeyOrder) {
  const Json escena = {{"duration", 6.0}, {"face_count", 9}, {"motion_score", 20},
                       {"highlight_regions", Json::array({{{"score", 3.0}}})}};
  const auto [total, b] = score_scene_quad(escena, "wow baila ring kiss love family toast", "ceremony");
  EXPECT_LE(total, 100.0);
  EXPECT_DOUBLE_EQ(b["highlight_bonus"].get<double>(), 5.0);
  std::vector<std::string> claves;
  for (const auto& [k, v] : b.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"hook", "flow", "value", "engagement", "highlight_bonus", "total"}));
}

TEST(Puntaje, SameAnswerFromManyThreads) {
  const Json escena = {{"duration", 4.0}, {"face_count", 1}, {"motion_score", 12}};
  const auto esperado = score_scene_quad(escena, "gracias", "speech");
  std::vector<std::thread> th;
  std::vector<double> r(8);
  for (int i = 0; i < 8; ++i) th.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) r[i] = score_scene_quad(escena, "gracias", "speech").first;
    });
  for (auto& t : th) t.join();
  for (double x : r) EXPECT_DOUBLE_EQ(x, esperado.first);
}

}  // namespace
}  // namespace scoring
