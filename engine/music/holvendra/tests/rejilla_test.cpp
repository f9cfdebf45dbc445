// The planner's pure steps: shot slots on the beat grid, the next cut, the songs over a region,
// the story skeleton, the clip key and the content score.
#include <gtest/gtest.h>

#include "config/tablas.h"
#include "holvendra/holvendra.h"

namespace {

using herramientas::Json;

// Checks the planner's steps one at a time on small hand-made JSON, with no media, files or
// services. The helpers build beats, shot-length rules and a template holding just a verse rule;
// each test passes them to one or two functions and compares the result with numbers that can be
// worked out by hand. No state is shared, so the tests may run in any order.
std::vector<double> cada(double paso, double desde, double hasta) {
  std::vector<double> r;
  // Each beat is computed from its index rather than by repeated addition, so rounding errors do
  // not pile up. `hasta` is excluded: 0 to 60 in steps of 0.5 gives 120 beats, the last at 59.5.
  for (int k = 0; desde + k * paso < hasta - 1e-9; ++k) r.push_back(desde + k * paso);
  return r;
}

Json regla(double target, double min, double max) { return {{"target", target}, {"min", min}, {"max", max}}; }

Json plantilla(const Json& verse) { return {{"shot_seconds", {{"verse", verse}}}}; }

TEST(Rejilla, DiezSegundosDanDiezTomasDeUnSegundo) {
  const Json ana = {{"duration", 60.0}, {"beats", cada(0.5, 0.0, 60.0)}, {"sections", Json::array()}};
  // Both lengths give ten shots: the half second left over from 10.5 is below the 0.8 minimum and
  // gets no slot of its own.
  for (const double largo : {10.0, 10.5}) {
    const Json slots = holvendra::plan_block_slots(ana, 0.0, largo, plantilla(regla(1.0, 0.8, 1.6)));
    ASSERT_EQ(slots.size(), 10u) << largo;
    for (int i = 0; i < 10; ++i) {
      EXPECT_DOUBLE_EQ(slots[i]["t"].get<double>(), i * 1.0);
      EXPECT_DOUBLE_EQ(slots[i]["dur"].get<double>(), 1.0);
      EXPECT_EQ(slots[i]["section"], "verse");
    }
  }
}

TEST(Rejilla, CorteSiguiente) {
  const double t = 3.0;
  const auto beats = cada(0.5, t + 0.5, t + 10.0);
  // Lengths from 0.8 to 1.6 admit the beats at 1.0 and 1.5, each 0.25 from the target of 1.25. The
  // tie leaves the even preference to decide: on, it takes the second beat; off, the third.
  EXPECT_DOUBLE_EQ(*holvendra::_next_cut(t, beats, regla(1.25, 0.8, 1.6), true), t + 1.0);
  EXPECT_DOUBLE_EQ(*holvendra::_next_cut(t, beats, regla(1.25, 0.8, 1.6), false), t + 1.5);
  // No beat in range: the off-beat halfway to the first one far enough, when it fits.
  const auto lejos = cada(0.5, t + 2.0, t + 10.0);
  // The first beat lies 2 s away, so halfway is 1.0 s. That fits a maximum of 1.2, but not the 0.9
  // of the next case, which gives no cut.
  EXPECT_DOUBLE_EQ(*holvendra::_next_cut(t, lejos, regla(1.0, 0.8, 1.2), true), t + 1.0);
  EXPECT_FALSE(holvendra::_next_cut(t, lejos, regla(1.0, 0.8, 0.9), true));
  // Stretched: the target is the longest length and the even preference is off.
  const Json ana = {{"duration", 60.0}, {"beats", cada(0.5, 0.0, 60.0)}};
  // The target moves from 1.25 to 1.6, and the nearest beat within the limit is at 1.5. The
  // analysis has no `sections` key, which must be accepted.
  const Json s = holvendra::plan_block_slots(ana, 0.0, 10.0, plantilla(regla(1.25, 0.8, 1.6)), true);
  EXPECT_DOUBLE_EQ(s[0]["dur"].get<double>(), 1.5);
}

TEST(Rejilla, SinCorteTomaElObjetivoYNuncaMenosDelMinimo) {
  // Past the last beat and outside every section: the verse target.
  const Json ana = {{"duration", 4.0}, {"beats", Json::array()},
                    {"sections", {{{"start", 0.0}, {"end", 4.0}, {"label", "chorus"}}}}};
  Json tpl = plantilla(regla(1.5, 1.0, 2.0));
  tpl["shot_seconds"]["chorus"] = regla(0.5, 0.3, 0.6);
  // Starts at song second 3.5, inside the chorus that ends at 4.0. The first shot lasts 0.8 s, so
  // the second starts at 4.3, past both the song and its sections.
  const Json slots = holvendra::plan_block_slots(ana, 3.5, 4.0, tpl);
  ASSERT_GE(slots.size(), 2u);
  EXPECT_EQ(slots[0]["section"], "chorus");
  EXPECT_DOUBLE_EQ(slots[0]["dur"].get<double>(), 0.8);  // raised to the shortest music shot
  EXPECT_EQ(slots[1]["section"], "verse");
  EXPECT_DOUBLE_EQ(slots[1]["dur"].get<double>(), 1.5);
}

TEST(Segmentos, RegionMasLargaQueLaCancionRepiteDesdeElBucle) {
  const Json cand = {{"id", "a"}, {"title", "A"}, {"file", "/m/a.wav"}};
  const Json ana = {{"duration", 60.0}, {"bpm", 120.0}};
  const Json s = holvendra::_segments_for(0.0, 100.0, "party", cand, ana, 20.0, 2.0);
  ASSERT_EQ(s.size(), 3u);
  // Columns are song in, song out, cut start and cut end. Each repeat starts 2 s before the
  // previous pass ends: 60 - 2 = 58, then 98 - 2 = 96. The last pass is trimmed at the region's
  // end, so it plays 20 to 24.
  const double esperado[3][4] = {{0, 60, 0, 60}, {20, 60, 58, 98}, {20, 24, 96, 100}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(s[i]["song_in"].get<double>(), esperado[i][0]);
    EXPECT_DOUBLE_EQ(s[i]["song_out"].get<double>(), esperado[i][1]);
    EXPECT_DOUBLE_EQ(s[i]["timeline_start"].get<double>(), esperado[i][2]);
    EXPECT_DOUBLE_EQ(s[i]["timeline_end"].get<double>(), esperado[i][3]);
    // The first pass carries no `loop` key; the repeats do.
    EXPECT_EQ(s[i].contains("loop"), i > 0);
  }
  EXPECT_EQ(holvendra::_segments_for(0.0, 30.0, "party", cand, ana, 20.0, 2.0).size(), 1u);
  // A region of a quarter second is too short to receive a song entry.
  EXPECT_TRUE(holvendra::_segments_for(5.0, 5.25, "party", cand, ana, 20.0, 2.0).empty());
}

TEST(Segmentos, SegundoDeLaCancionEnElCorte) {
  // 200 s song, loops from 60, 2 s crossfade: first pass to 198, then a period of 138.
  const double casos[][2] = {{100, 100}, {198, 60}, {250, 112}, {336, 60}};
  // The region starts at 10 and `p` is shifted by the same amount, so the result must depend on
  // the distance from the region's start. For 250: 250 - 198 = 52, and 60 + 52 = 112.
  for (const auto& [p, esperado] : casos) EXPECT_DOUBLE_EQ(holvendra::_song_t_en(p + 10, 10, 60, 200, 2), esperado) << p;
  // A loop shorter than the crossfade plus a second repeats every second.
  EXPECT_DOUBLE_EQ(holvendra::_song_t_en(198.5, 0, 197.5, 200, 2), 197.5 + 0.5);
  // 1.25 s after the first pass ends at 198 is 0.25 s into the second repeat. The unraised period
  // of 0.5 s would give the same value here, so the 198.5 case is the one that tells them apart.
  EXPECT_DOUBLE_EQ(holvendra::_song_t_en(199.25, 0, 197.5, 200, 2), 197.5 + 0.25);
}

TEST(Esqueleto, BloquesAlternadosYSuSlot) {
  auto clip = [](bool habla, const char* sec) {
    Json c = {{"duration", 1.0}, {"is_speech", habla}};
    // A null section leaves the key out altogether, which differs from storing an empty one.
    if (sec) c["section"] = sec;
    return c;
  };
  // `is_speech` alone separates the blocks: the last clip has the section "speech" but is not
  // speech, so it forms a music block.
  const Json tl = Json::array({clip(true, "speech"), clip(true, "speech"), clip(false, "dance"), clip(false, "dance"),
                               clip(false, "couple"), clip(false, nullptr), clip(true, "speech"), clip(false, "speech")});
  const Json b = holvendra::build_skeleton(tl);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0]["type"], "speech");
  EXPECT_EQ(b[0]["clips"].size(), 2u);
  EXPECT_FALSE(b[0].contains("slot"));
  EXPECT_EQ(b[1]["slot"], "emotional");  // 2 of 4 party clips
  // The section "speech" counts as a party section inside a music block.
  EXPECT_EQ(b[3]["slot"], "party");
  Json tres = tl;
  // Turns the couple clip into a third party clip, which crosses the half that two of four only
  // reached.
  tres[4]["section"] = "speech";
  EXPECT_EQ(holvendra::build_skeleton(tres)[1]["slot"], "party");  // 3 of 4
  EXPECT_TRUE(holvendra::build_skeleton(Json::array()).empty());
}

TEST(Clave, TextoYNumeroDanLaMismaClave) {
  // A bound is a number or the text of one (blanks after it allowed); anything else fails naming it.
  struct Caso {
    Json start, end;
    std::string clave;  // empty: the failure below
    const char* falta = "";
  } casos[] = {
      {3.0, 7.5, "/v/a.mp4|3.00|7.50"},
      {"3", 7.5, "/v/a.mp4|3.00|7.50"},
      {3, " 7.5 \n", "/v/a.mp4|3.00|7.50"},
      {"3x", 7.5, "", "start"},
      {3.0, true, "", "end"},
      {3.0, nullptr, "", "end"},
      {Json::array({3}), 7.5, "", "start"},
  };
  for (const auto& c : casos) {
    const Json clip = {{"video_file", "/v/a.mp4"}, {"start", c.start}, {"end", c.end}};
    if (!c.clave.empty()) {
      EXPECT_EQ(holvendra::clip_key(clip), c.clave) << clip.dump();
      continue;
    }
    try {
      holvendra::clip_key(clip);
      ADD_FAILURE() << "no failure for " << clip.dump();
    } catch (const std::runtime_error& e) {
      // The whole message is compared, including the clip's dump, so the text that names the bad
      // bound is part of what must be kept. An exception of another type would escape this catch
      // and fail the test.
      EXPECT_EQ(e.what(), std::string("falta el número '") + c.falta + "' en " + clip.dump());
    }
  }
  // An absent bound must fail like an unreadable one, not count as 0.
  Json sin = {{"video_file", "/v/a.mp4"}, {"end", 7.5}};
  EXPECT_THROW(holvendra::clip_key(sin), std::runtime_error);
}

TEST(Puntaje, RelevanciaNeutraSinModeloYSimilitud) {
  const Json tpl = {{"phase_tags", {{"dance", {"dance_group"}}}}};
  // Without a `siglip` mark relevance is a neutral 0.5, giving 0.25; the clip's score adds 0.2 x
  // 0.5 = 0.1 and the missing motion adds nothing.
  EXPECT_DOUBLE_EQ(holvendra::score_clip({{"score", 0.5}}, Json::object(), "dance", tpl), 0.25 + 0.1);
  const Json pf = {{"siglip", true}, {"tags", {{"dance_group", 0.8}}}, {"motion", {0.1, 0.7, 0.3}}};
  // 0.5 x 0.8 from the tag plus 0.3 x 0.7, where 0.7 is the highest motion value, not the mean.
  EXPECT_NEAR(holvendra::score_clip(Json::object(), pf, "dance", tpl), 0.4 + 0.21, 1e-12);
  // The template has no tags for "couple", so relevance drops to 0 rather than to the neutral
  // half.
  EXPECT_NEAR(holvendra::score_clip(Json::object(), pf, "couple", tpl), 0.21, 1e-12);
  EXPECT_EQ(holvendra::emb_sim(nullptr, Json::array({1.0})), 0.0);
  // Even equal vectors stay just under 1, so a threshold of exactly 1.0 would not catch them.
  EXPECT_LT(holvendra::emb_sim({1.0, 2.0}, {1.0, 2.0}), 1.0);
  EXPECT_GT(holvendra::emb_sim({1.0, 2.0}, {1.0, 2.0}), 0.999);
}

TEST(Cronologia, ElDiaManda) {
  // `a` has an earlier start than `b` but a later session, so it goes last. `c` has no session and
  // is placed by its `absolute_start` of 95, after 90; its own start of 1 would have put it first.
  // Three clips give ranks 0, 0.5 and 1.
  const Json clips = Json::array({{{"video_file", "a"}, {"start", 50.0}, {"end", 51.0}, {"session_index", 1}},
                                  {{"video_file", "b"}, {"start", 90.0}, {"end", 91.0}, {"session_index", 0}},
                                  {{"video_file", "c"}, {"start", 1.0}, {"end", 2.0}, {"absolute_start", 95.0}}});
  const auto r = holvendra::_chrono_rank(clips);
  EXPECT_DOUBLE_EQ(r.at("b|90.00|91.00"), 0.0);
  EXPECT_DOUBLE_EQ(r.at("c|1.00|2.00"), 0.5);
  EXPECT_DOUBLE_EQ(r.at("a|50.00|51.00"), 1.0);
}

}  // namespace
