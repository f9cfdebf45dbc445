#include "chapurel/chapurel.h"

#include <gtest/gtest.h>

namespace chapurel {
namespace {

TEST(ReactionScore, RampOverTheLeadIn) {
  const Json eventos = {{{"start", 10.0}, {"end", 12.0}, {"peak_t", 11.0}, {"strength", 0.5}},
                        {{"start", 11.5}, {"end", 13.0}, {"peak_t", 12.0}, {"strength", 0.9}}};
  struct Caso {
    double t, esperado;
  } casos[] = {
      {9.1, 0.0},                     // before the lead-in
      {9.2, 0.5 * 0.6},               // lead-in starts (bound included)
      {9.6, 0.5 * 0.8},               // half-way
      {10.0, 0.5},                    // the event itself
      {11.1, 0.9 * (0.6 + 0.4 * 0.4 / 0.8)},  // second event's ramp beats the first's strength
      {12.0, 0.9},
      {13.0, 0.9},                    // end included
      {13.01, 0.0},
  };
  for (const auto& c : casos) EXPECT_NEAR(reaction_score_at(eventos, c.t), c.esperado, 1e-12) << c.t;
}

TEST(ReactionScore, EmptyAndBroken) {
  EXPECT_EQ(reaction_score_at(nullptr, 5.0), 0.0);
  EXPECT_EQ(reaction_score_at(Json::array(), 5.0), 0.0);
  EXPECT_ANY_THROW(reaction_score_at(Json{{{"start", 1.0}, {"end", 2.0}}}, 1.5));
  // Another lead-in from the caller's settings.
  const Json ev = {{{"start", 10.0}, {"end", 11.0}, {"strength", 1.0}}};
  EXPECT_NEAR(reaction_score_at(ev, 9.0, {{"preroll", 2.0}}), 0.8, 1e-12);
}

}  // namespace
}  // namespace chapurel
