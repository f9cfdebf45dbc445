// Slot profiles of a timeline and the audio fit of a song to a slot, on small tables of cases.
#include <gtest/gtest.h>

#include "grunelo/grunelo.h"

namespace {

using herramientas::Json;

std::vector<double> de(const Json& v) { return v.get<std::vector<double>>(); }

// The dance clip feeds party and the ceremony clip feeds emotional, and the keys come out
// emotional first although the dance clip leads the timeline. Each energy value is the clip's
// score over the top score, so 40 of 80 gives 0.5, repeated about once per second: 4.6 s rounds to
// 5 values.
TEST(SlotProfiles, DanceAndCeremonyExample) {
  const Json plan = {{"timeline",
                      {{{"section", "dance"}, {"duration", 10.0}, {"score", 80}},
                       {{"section", "ceremony"}, {"duration", 4.6}, {"score", 40}}}}};
  const Json p = grunelo::_slot_profiles(plan);
  std::vector<std::string> claves;
  for (const auto& [k, _] : p.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"emotional", "party"}));
  EXPECT_DOUBLE_EQ(p["party"]["duration"].get<double>(), 10.0);
  EXPECT_EQ(de(p["party"]["energy"]), std::vector<double>(10, 1.0));
  EXPECT_DOUBLE_EQ(p["emotional"]["duration"].get<double>(), 4.6);
  EXPECT_EQ(de(p["emotional"]["energy"]), std::vector<double>(5, 0.5));
}

TEST(SlotProfiles, ValuesPerClipLength) {
  struct Caso {
    Json clip;
    // Halves round to the even neighbour, so 2.5 s gives 2 values while 3.5 s gives 4. A clip with
    // a short, null or absent duration still gives one value, although it adds nothing to the
    // slot's seconds beyond its own duration.
    std::size_t valores;
    double duracion;
  } casos[] = {
      {{{"section", "speech"}, {"duration", 0.4}, {"score", 50}}, 1, 0.4},
      {{{"section", "speech"}, {"score", 50}}, 1, 0.0},
      {{{"section", "speech"}, {"duration", nullptr}, {"score", 50}}, 1, 0.0},
      {{{"section", "dance"}, {"duration", 2.5}, {"score", 50}}, 2, 2.5},
      {{{"section", "dance"}, {"duration", 3.5}, {"score", 50}}, 4, 3.5},
      {{{"section", "speech"}, {"duration", 1.5}, {"score", 50}}, 2, 1.5},
  };
  for (const auto& c : casos) {
    const Json p = grunelo::_slot_profiles({{"timeline", {c.clip}}});
    EXPECT_EQ(p["party"]["energy"].size(), c.valores) << c.clip.dump();
    EXPECT_DOUBLE_EQ(p["party"]["duration"].get<double>(), c.duracion) << c.clip.dump();
    EXPECT_TRUE(p["emotional"]["energy"].empty());
  }
}

TEST(SlotProfiles, SectionsTopScoreAndEmptyPlans) {
  // Anything but speech and dance, a missing section included, is emotional footage; the top
  // score is the whole timeline's, so the emotional curve never reaches 1.0 here.
  const Json plan = {{"timeline",
                      {{{"section", "detail"}, {"duration", 1.0}, {"score", 25}},
                       {{"duration", 1.0}, {"score", 50}},
                       {{"section", "speech"}, {"duration", 1.0}, {"score", 100}}}}};
  // The values follow the timeline's order within a slot: 25/100, then 50/100 for the clip with no
  // section.
  const Json p = grunelo::_slot_profiles(plan);
  EXPECT_EQ(de(p["emotional"]["energy"]), (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(de(p["party"]["energy"]), (std::vector<double>{1.0}));
  // No scores at all: every value is 0.
  const Json q = grunelo::_slot_profiles({{"timeline", {{{"section", "dance"}, {"duration", 2.0}}}}});
  EXPECT_EQ(de(q["party"]["energy"]), (std::vector<double>{0.0, 0.0}));
  for (const Json& vacio : {Json::object(), Json{{"timeline", Json::array()}}}) {
    const Json r = grunelo::_slot_profiles(vacio);
    // Comparing the dumped text also pins the order of the members and that the empty duration is
    // 0.0 and not the integer 0.
    EXPECT_EQ(r.dump(), R"({"emotional":{"duration":0.0,"energy":[]},"party":{"duration":0.0,"energy":[]}})");
  }
  // A duration held as text is a failure here; only null or absent counts as 0.
  EXPECT_ANY_THROW(grunelo::_slot_profiles({{"timeline", {{{"duration", "3"}}}}}));
}

TEST(SlotProfiles, ActiveSlots) {
  // In these cases a slot under 10 s is dropped only beside one that reaches 10 s: 4 s goes next
  // to 30 s but stays next to 6 s, and 9.99 s goes next to 10 s. Two empty slots both stay active.
  struct Caso {
    double emo, party;
    std::vector<std::string> activos;
  } casos[] = {{4, 30, {"party"}}, {4, 6, {"emotional", "party"}}, {10, 9.99, {"emotional"}}, {0, 0, {"emotional", "party"}}};
  for (const auto& c : casos) {
    const Json p = {{"emotional", {{"duration", c.emo}, {"energy", Json::array()}}},
                    {"party", {{"duration", c.party}, {"energy", Json::array()}}}};
    EXPECT_EQ(grunelo::slots_activos(p), c.activos) << c.emo << " " << c.party;
  }
}

TEST(Puntaje, TempoFit) {
  // The fit is 1.0 within the range, both ends included, and loses 1/40 per bpm outside it, down
  // to 0. Half and double tempo are tried too and the best counts: 205 halves to 102.5, which is
  // 2.5 over 100, so 1 - 2.5/40 = 0.9375. A tempo of 0 means no fit at all.
  struct Caso {
    double bpm, lo, hi, fit;
  } casos[] = {{150, 60, 100, 1.0},  {150, 100, 135, 0.625}, {205, 60, 100, 0.9375}, {95, 100, 135, 0.875},
               {30, 60, 100, 1.0},   {0, 60, 100, 0.0},     {0, 100, 135, 0.0},     {100, 100, 135, 1.0},
               {135, 100, 135, 1.0}, {180, 60, 100, 1.0},   {300, 60, 100, 0.0}};
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(grunelo::_bpm_fit(c.bpm, c.lo, c.hi), c.fit) << c.bpm << " " << c.lo;
}

TEST(Puntaje, CurveCorrelation) {
  const std::vector<double> sube8{0, 1, 2, 3, 4, 5, 6, 7}, baja8{7, 6, 5, 4, 3, 2, 1, 0};
  // The expected value is the correlation moved from -1..1 to 0..1, so opposite curves give 0.0. A
  // flat curve has no correlation and gets the neutral 0.5. So does the three-value song, which
  // would otherwise score 1.0 against a rising footage.
  struct Caso {
    std::vector<double> cancion, metraje;
    double r;
  } casos[] = {
      {{0, 1, 2}, sube8, 0.5},
      {{0.3, 0.3, 0.3, 0.3, 0.3}, sube8, 0.5},
      {{0, 1, 2, 3}, {1, 1, 1, 1, 1}, 0.5},
      {{0, 1, 2, 3}, sube8, 1.0},
      {{0, 1, 2, 3}, baja8, 0.0},
      // A longer song is squeezed onto the footage: a rise and fall against a rise and fall.
      {{0, 1, 2, 3, 4, 3, 2, 1, 0}, {0, 2, 4, 2, 0}, 1.0},
  };
  for (const auto& c : casos) EXPECT_NEAR(grunelo::_energy_corr(c.cancion, c.metraje), c.r, 1e-12);
}

TEST(Puntaje, SongCurve) {
  EXPECT_EQ(grunelo::_song_curve({{"energy_curve", {0.2, 0.4, 1.0}}}), (std::vector<double>{0.2, 0.4, 1.0}));
  EXPECT_EQ(grunelo::_song_curve({{"energy_curve", {0.2, 0.4}}, {"novelty_curve", Json::array()}}),
            (std::vector<double>{0.2, 0.4}));
  // With a novelty curve the result is the mean of both, cut to the shorter one: (0.2 + 0.6) / 2 =
  // 0.4 and (0.4 + 0.0) / 2 = 0.2, and the third energy value is dropped. An empty novelty curve,
  // as above, leaves the energy untouched.
  EXPECT_EQ(grunelo::_song_curve({{"energy_curve", {0.2, 0.4, 1.0}}, {"novelty_curve", {0.6, 0.0}}}),
            (std::vector<double>{0.4, 0.2}));
  EXPECT_ANY_THROW(grunelo::_song_curve({{"bpm", 100}}));
}

TEST(Puntaje, ReferenceLikeness) {
  const Json corta = {0.5, 0.5};  // too short a curve: the shape half is 0.5
  // Tempo closeness and curve shape weigh half each. 110 against 100 has a closeness of 0.6, so
  // the likeness is 0.5 * 0.6 + 0.25 = 0.55. Double and half tempo count as equal, and a 0 on
  // either side gives no closeness.
  struct Caso {
    double bpm, ref, cercania;
  } casos[] = {{128, 64, 1.0}, {110, 100, 0.6}, {0, 100, 0.0}, {120, 0, 0.0}, {50, 100, 1.0}};
  for (const auto& c : casos) {
    const double s = grunelo::_ref_similarity({{"bpm", c.bpm}, {"energy_curve", corta}},
                                              {{"bpm", c.ref}, {"energy_curve", corta}});
    EXPECT_NEAR(s, 0.5 * c.cercania + 0.25, 1e-12) << c.bpm << " " << c.ref;
  }
}

TEST(Puntaje, TotalsAndParts) {
  const Json perfil30 = {{"duration", 30.0}, {"energy", Json::array()}};
  const Json cancion = {{"bpm", 80.0}, {"duration", 200.0}, {"energy_curve", {1.0, 0.5}}};
  auto [total, parts] = grunelo::_score(cancion, "emotional", perfil30, false, {});
  // Tempo and duration, both 1.0, add 0.55 together; energy adds 0.25 * 0.5, and stability and
  // likeness 0.1 * 0.5 each, which makes 0.775. Being the reference adds a flat 0.5 on top, so a
  // total can pass 1.
  EXPECT_DOUBLE_EQ(total, 0.775);
  EXPECT_EQ(parts.dump(), R"({"bpm":1.0,"duration":1.0,"energy":0.5,"stability":0.5,"ref_sim":0.5,"reference":0.0})");
  EXPECT_DOUBLE_EQ(grunelo::_score(cancion, "emotional", perfil30, true, {}).first, 1.275);

  // The part is the song's length over the needed length, capped at 1, with the need taken as at
  // least 1 s: 0.2 s for a need of 0.5 s gives 0.2, not 0.4, and a need of 0 divides by nothing
  // smaller than 1.
  struct Caso {
    double dur, need, parte;
  } casos[] = {{90, 180, 0.5}, {5, 0, 1.0}, {0.2, 0.5, 0.2}};
  for (const auto& c : casos) {
    const Json a = {{"bpm", 80.0}, {"duration", c.dur}, {"energy_curve", {1.0}}};
    const Json p = {{"duration", c.need}, {"energy", Json::array()}};
    EXPECT_DOUBLE_EQ(grunelo::_score(a, "emotional", p, false, {}).second["duration"].get<double>(), c.parte);
  }
  // A stored stability and the best of the references count; a half tempo reference is as good as
  // the same tempo.
  const Json otra = {{"bpm", 80.0}, {"duration", 200.0}, {"energy_curve", {1.0, 0.5}}, {"tempo_stability", 0.9}};
  const std::vector<Json> refs = {{{"bpm", 200.0}, {"energy_curve", {1.0}}}, {{"bpm", 40.0}, {"energy_curve", {1.0}}}};
  auto [t2, p2] = grunelo::_score(otra, "emotional", perfil30, false, refs);
  EXPECT_DOUBLE_EQ(p2["stability"].get<double>(), 0.9);
  EXPECT_DOUBLE_EQ(p2["ref_sim"].get<double>(), 0.75);
  EXPECT_DOUBLE_EQ(t2, 0.35 + 0.2 + 0.125 + 0.09 + 0.075);
  // An unknown slot name fails, and so does a song without a duration; neither falls back to a
  // default.
  EXPECT_ANY_THROW(grunelo::_score(cancion, "ambient", perfil30, false, {}));
  EXPECT_ANY_THROW(grunelo::_score({{"bpm", 80.0}, {"energy_curve", {1.0}}}, "party", perfil30, false, {}));
}

}  // namespace
