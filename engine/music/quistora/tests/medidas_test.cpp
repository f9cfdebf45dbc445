// The plan measures: the beat grid and the share of cuts on it, repeated material, the profile of
// a re-cut clip and the zoom or shake inside its window, the likeness of neighbouring shots.
#include <gtest/gtest.h>

#include "quistora/quistora.h"

namespace {

using herramientas::Json;

// Calls quistora's plan measures directly on hand-made Json and compares the results with values
// worked out by hand. The three builders make just the records the measures read: a length and
// speech flag to run the clock, a source range to compare material, and the placement of a song on
// the timeline. The larger tests hold a table of cases and run it through one loop that prints the
// case on failure. The tests share no state, so their order does not matter.
Json clip(double dur, bool habla = false) { return {{"duration", dur}, {"is_speech", habla}}; }
Json tramo(const std::string& v, double s, double e) { return {{"video_file", v}, {"start", s}, {"end", e}}; }
// A cut at timeline time t falls at song_in + (t - t0) in the song. With song_in 10.125 and t0
// 6.0, the cut at 8.5 falls at 12.625.
Json segmento(const std::string& f, double song_in, double t0, double t1) {
  return {{"file", f}, {"song_in", song_in}, {"timeline_start", t0}, {"timeline_end", t1}};
}

TEST(Rejilla, BeatsYMediosOrdenados) {
  // The beats come in unsorted, and the midpoints are taken between neighbours after sorting.
  // Taken in input order, the pairs would give 1.0 and 0.75, and 1.25 would be missing.
  EXPECT_EQ(quistora::_grid({{"beats", {1.5, 0.5, 1.0}}}), (std::vector<double>{0.5, 0.75, 1.0, 1.25, 1.5}));
  EXPECT_EQ(quistora::_grid({{"beats", {2.0}}}), (std::vector<double>{2.0}));
  // Null beats and a record with no beats member both give an empty grid instead of an exception.
  EXPECT_TRUE(quistora::_grid({{"beats", nullptr}}).empty());
  EXPECT_TRUE(quistora::_grid(Json::object()).empty());
}

TEST(EnBeat, CasosDeMedida) {
  // Grid 12.0, 12.625, 13.25, 13.875, 14.5.
  const quistora::Analisis a{{"a.wav", {{"beats", {12.0, 13.25, 14.5}}}}, {"mudo.wav", {{"beats", Json::array()}}}};
  // Cuts at 2.0, 3.5, 6.5, 8.5: the two beside the speech are left out.
  const Json habla = Json::array({clip(2.0), clip(1.5), clip(3.0, true), clip(2.0), clip(1.0)});
  struct Caso {
    const char* que;
    Json timeline, songs;
    // No value means that no cut could be measured. That is kept apart from 0.0, where cuts were
    // measured and all of them missed.
    std::optional<double> esperado;
  };
  // The accepted distance lies between 0.03 and 0.07: 12.0 + (31.28 - 30.0) = 13.28 is near enough
  // to 13.25, and 13.32 is not. A cut at 2.0 that ends one segment and starts the next is not
  // measured, so it must lie strictly inside a segment. In the overlap case the first segment puts
  // the cut at 12.0, on a beat, while the second would put it at 1.0 and give 0.0. Two hits in
  // three give 0.667, a share rounded to three decimals.
  const std::vector<Caso> casos = {
      // 2.0 -> 12.0 and 8.5 -> 12.625 (an off-beat); the speech cuts would be off (13.5, 10.625).
      {"the cuts beside speech are not measured", habla,
       Json::array({segmento("a.wav", 10.0, 0.0, 5.0), segmento("a.wav", 10.125, 6.0, 10.0)}), 1.0},
      {"cut on the beat at 31.28 -> 13.28 (0.03 away)", Json::array({clip(31.28), clip(1.0)}),
       Json::array({segmento("a.wav", 12.0, 30.0, 40.0)}), 1.0},
      {"0.07 away is off", Json::array({clip(31.32), clip(1.0)}), Json::array({segmento("a.wav", 12.0, 30.0, 40.0)}), 0.0},
      {"a cut on a segment's end belongs to neither", Json::array({clip(2.0), clip(1.0)}),
       Json::array({segmento("a.wav", 10.0, 0.0, 2.0), segmento("a.wav", 0.0, 2.0, 9.0)}), std::nullopt},
      {"the first of two overlapping segments", Json::array({clip(2.0), clip(1.0)}),
       Json::array({segmento("a.wav", 10.0, 0.0, 5.0), segmento("a.wav", 0.0, 1.0, 9.0)}), 1.0},
      {"no songs", Json::array({clip(2.0), clip(1.0)}), Json::array(), std::nullopt},
      {"a song without analysis", Json::array({clip(2.0), clip(1.0)}),
       Json::array({segmento("otro.wav", 10.0, 0.0, 5.0)}), std::nullopt},
      {"a song without beats", Json::array({clip(2.0), clip(1.0)}), Json::array({segmento("mudo.wav", 10.0, 0.0, 5.0)}),
       std::nullopt},
      {"one clip", Json::array({clip(2.0)}), Json::array({segmento("a.wav", 10.0, 0.0, 5.0)}), std::nullopt},
      {"every music clip beside speech", Json::array({clip(2.0), clip(1.0, true), clip(2.0)}),
       Json::array({segmento("a.wav", 10.0, 0.0, 9.0)}), std::nullopt},
      // 10.0 + 2.0 = 12.0 on, 10.0 + 3.25 = 13.25 on, 10.0 + 3.5 = 13.5 off.
      {"two of three", Json::array({clip(2.0), clip(1.25), clip(0.25), clip(1.0)}),
       Json::array({segmento("a.wav", 10.0, 0.0, 9.0)}), 0.667},
  };
  for (const auto& c : casos) {
    Json plan = {{"timeline", c.timeline}, {"music", {{"songs", c.songs}}}};
    EXPECT_EQ(quistora::_on_beat_pct(plan, a), c.esperado) << c.que;
  }
  // A plan without music is just not measured, but one without a timeline throws.
  EXPECT_EQ(quistora::_on_beat_pct({{"timeline", Json::array({clip(2.0), clip(1.0)})}}, a), std::nullopt);
  EXPECT_THROW(quistora::_on_beat_pct(Json::object(), a), std::exception);
}

TEST(Repes, ParesQueSeSolapanMasDeUnaDecima) {
  struct Caso {
    Json clips;
    long long esperado;
  };
  // Clips of one file are compared in all pairs, not only with their neighbours: three equal
  // ranges give 3 even with a clip of another file between them. Sharing 12.0 - 11.95 = 0.05 s is
  // let through, sharing 12.0 - 11.8 = 0.2 s counts, and ranges that only touch share nothing.
  const std::vector<Caso> casos = {
      {Json::array(), 0},
      {Json::array({tramo("a", 10.0, 12.0), tramo("a", 11.95, 13.0)}), 0},
      {Json::array({tramo("a", 10.0, 12.0), tramo("a", 11.8, 13.0)}), 1},
      {Json::array({tramo("a", 10.0, 12.0), tramo("a", 12.0, 13.0), tramo("a", 14.0, 15.0)}), 0},
      {Json::array({tramo("a", 1.0, 3.0), tramo("a", 1.0, 3.0)}), 1},
      {Json::array({tramo("a", 1.0, 3.0), tramo("b", 0.0, 1.0), tramo("a", 1.0, 3.0), tramo("a", 1.0, 3.0)}), 3},
      {Json::array({tramo("a", 1.0, 3.0), tramo("b", 1.0, 3.0)}), 0},
  };
  for (std::size_t i = 0; i < casos.size(); ++i) EXPECT_EQ(quistora::_repeats(casos[i].clips), casos[i].esperado) << i;
}

TEST(PerfilDe, ClaveExactaYLuegoElPrimeroQueContiene) {
  const Json perfiles = {{"v.mp4|11.00|16.00", {{"video_file", "v.mp4"}, {"start", 11.0}, {"end", 16.0}, {"id", "ancho"}}},
                         {"v.mp4|12.35|15.00", {{"video_file", "v.mp4"}, {"start", 12.35}, {"end", 15.0}, {"id", "tarde"}}},
                         {"v.mp4|12.30|13.10", {{"video_file", "v.mp4"}, {"start", 12.3}, {"end", 13.1}, {"id", "exacto"}}},
                         {"w.mp4|0.00|99.00", {{"video_file", "w.mp4"}, {"start", 0.0}, {"end", 99.0}, {"id", "otro"}}}};
  // The lookup returns a pointer that is null when nothing matches; "-" stands for that, so both
  // outcomes compare as text.
  auto id = [&](const Json& c, const Json& p) -> std::string {
    const Json* r = quistora::_profile_for(c, p);
    return r ? r->at("id").get<std::string>() : "-";
  };
  // The wide profile is listed first and also contains this range, so this shows that the exact
  // key is tried before containment.
  EXPECT_EQ(id(tramo("v.mp4", 12.3, 13.1), perfiles), "exacto");
  // No key ends in 13.00, so containment decides. Both 11.0 to 16.0 and 12.3 to 13.1 hold the
  // range, and the earlier entry wins.
  EXPECT_EQ(id(tramo("v.mp4", 12.3, 13.0), perfiles), "ancho");
  EXPECT_EQ(id(tramo("x.mp4", 1.0, 2.0), perfiles), "-");
  // The profile starts 0.005 s after the clip and still counts as containing it, while a start
  // 0.05 s late, further down, does not. Containment therefore has a small slack, there to be kept
  // when the comparison changes.
  const Json solo = [](double s) {
    return Json{{"k", {{"video_file", "v.mp4"}, {"start", s}, {"end", 15.0}, {"id", "uno"}}}};
  }(12.305);
  EXPECT_EQ(id(tramo("v.mp4", 12.3, 13.1), solo), "uno");
  const Json tarde = {{"k", {{"video_file", "v.mp4"}, {"start", 12.35}, {"end", 15.0}, {"id", "uno"}}}};
  EXPECT_EQ(id(tramo("v.mp4", 12.3, 13.1), tarde), "-");
  // A profile without start and end cannot contain anything, and it must be passed over without
  // throwing.
  const Json sin_limites = {{"k", {{"video_file", "v.mp4"}, {"id", "uno"}}}};
  EXPECT_EQ(id(tramo("v.mp4", 12.3, 13.1), sin_limites), "-");
}

TEST(Ventana, MuestrasDentroDeLaVentanaDelClip) {
  // Samples at 10.25, 10.75, 11.25, 11.75; the third zooms past 0.04.
  const Json perfil = {{"video_file", "v"}, {"start", 10.0}, {"end", 12.0}, {"sample_step", 0.5},
                       {"zoom", {0.0, 0.0, 0.1, 0.0}}, {"shake_curve", {0.0, 0.0, 0.0, 0.0}}};
  // Replaces only the members given and keeps the rest of the base profile. The single key is for
  // 10.00 to 12.00, so clips with a narrower window reach the profile by containment.
  auto con = [&](Json cambios) {
    Json p = perfil;
    p.update(cambios);
    return Json{{"v|10.00|12.00", p}};
  };
  struct Caso {
    const char* que;
    Json clips, perfiles;
    long long esperado;
  };
  // Sample i sits in the middle of its step, at start + (i + 0.5) * step, so 11.25 is the third.
  // Values must exceed 0.04 for zoom or 6.0 for shake to count; equal ones pass. The result counts
  // clips, not samples: four bad samples in one clip give 1, and two clips over the same bad
  // sample give 2.
  const std::vector<Caso> casos = {
      {"before the zoom", Json::array({tramo("v", 10.0, 11.0)}), con(Json::object()), 0},
      {"on the zoom", Json::array({tramo("v", 11.0, 12.0)}), con(Json::object()), 1},
      {"a sample on the window's end is inside", Json::array({tramo("v", 10.5, 11.25)}), con(Json::object()), 1},
      {"a value equal to the limits passes", Json::array({tramo("v", 10.0, 12.0)}),
       con({{"zoom", {0.04, 0.04, 0.04, 0.04}}, {"shake_curve", {6.0, 6.0, 6.0, 6.0}}}), 0},
      {"shake over the limit", Json::array({tramo("v", 10.0, 11.0)}), con({{"zoom", {0, 0, 0, 0}}, {"shake_curve", {0, 6.5}}}), 1},
      {"shake past the zoom list is never seen", Json::array({tramo("v", 10.0, 12.0)}),
       con({{"zoom", {0.0}}, {"shake_curve", {0.0, 50.0, 50.0}}}), 0},
      {"many bad samples count once", Json::array({tramo("v", 10.0, 12.0)}), con({{"zoom", {1, 1, 1, 1}}}), 1},
      {"each clip counts", Json::array({tramo("v", 11.0, 12.0), tramo("v", 11.1, 11.9)}), con(Json::object()), 2},
      {"no step: left out", Json::array({tramo("v", 11.0, 12.0)}), con({{"sample_step", 0.0}}), 0},
      {"no profiles", Json::array({tramo("v", 11.0, 12.0)}), Json::object(), 0},
      {"no clips", Json::array(), con(Json::object()), 0},
  };
  for (const auto& c : casos) EXPECT_EQ(quistora::_window_violations(c.clips, c.perfiles), c.esperado) << c.que;
}

TEST(Adyacencia, VecinosMusicalesConEmbedding) {
  const Json perfiles = {{"a|0.00|1.00", {{"video_file", "a"}, {"start", 0.0}, {"end", 1.0}, {"embedding", {1.0, 0.0}}}},
                         {"b|0.00|1.00", {{"video_file", "b"}, {"start", 0.0}, {"end", 1.0}, {"embedding", {0.6, 0.8}}}},
                         {"c|0.00|1.00", {{"video_file", "c"}, {"start", 0.0}, {"end", 1.0}, {"embedding", {0.0, 1.0}}}},
                         {"d|0.00|1.00", {{"video_file", "d"}, {"start", 0.0}, {"end", 1.0}, {"embedding", nullptr}}}};
  const Json a = tramo("a", 0, 1), b = tramo("b", 0, 1), c = tramo("c", 0, 1), d = tramo("d", 0, 1);
  // The likeness is the dot product of the embeddings: a with b gives 0.6, b with c gives 0.8, and
  // the larger is returned.
  EXPECT_EQ(quistora::_max_adjacent_sim(Json::array({a, b, c}), perfiles), 0.8);
  // The pair c and d is skipped for its null embedding, leaving a with c at 0.0. That is a
  // measured value, unlike the empty result below.
  EXPECT_EQ(quistora::_max_adjacent_sim(Json::array({a, c, d}), perfiles), 0.0);
  // Both pairs include d, and a is not compared with b across it, so nothing is measured.
  EXPECT_EQ(quistora::_max_adjacent_sim(Json::array({a, d, b}), perfiles), std::nullopt);
  EXPECT_EQ(quistora::_max_adjacent_sim(Json::array({a}), perfiles), std::nullopt);
  EXPECT_EQ(quistora::_max_adjacent_sim(Json::array({a, b}), Json::object()), std::nullopt);
}

}  // namespace
