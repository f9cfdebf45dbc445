/*
 * Pins the trimming functions to numbers worked out by hand, from the default skill and the in/out
 * pair of a scene up to the full segment list. Scenes, regions and score series are built inline
 * as JSON, and most expected times are exact to the millisecond because the code under test rounds
 * to three decimals. The segment tests depend on the environment variable RUVO_MOMENTOS, which is
 * process-wide state, so each of them holds a Momentos guard while it calls get_clip_segments.
 * Tests that share the variable must not run at the same time in one process.
 */
#include "trimming/trimming.h"

#include "ajustes_base/ajustes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace trimming {
namespace {

// Sets RUVO_MOMENTOS for the life of the object and puts the earlier value back afterwards. A null
// argument means unset, which is a different case from the string "0". Guards may follow one
// another in inner blocks, as ModesByEnvironment does, since the destructor runs at the closing
// brace.
class Momentos {
 public:
  explicit Momentos(const char* valor) {
    // The old value has to be read before setenv replaces it, and it is copied into a string so
    // that it does not depend on the environment's own storage.
    if (const char* v = config::ajuste("RUVO_MOMENTOS")) antes_ = v;
    if (valor) ::setenv("RUVO_MOMENTOS", valor, 1);
    else ::unsetenv("RUVO_MOMENTOS");
  }
  ~Momentos() {
    if (antes_) ::setenv("RUVO_MOMENTOS", antes_->c_str(), 1);
    else ::unsetenv("RUVO_MOMENTOS");
  }

 private:
  // Empty when there was no value to save; the destructor then unsets the variable instead of
  // writing an empty string.
  std::optional<std::string> antes_;
};

void spans_iguales(const Json& segs, const std::vector<Span>& esperado) {
  // A failed ASSERT returns from this helper alone, not from the calling test. It still has to
  // come first, because the loop indexes segs by the expected count.
  ASSERT_EQ(segs.size(), esperado.size()) << segs.dump();
  for (size_t i = 0; i < esperado.size(); ++i) {
    EXPECT_DOUBLE_EQ(segs[i]["start"].get<double>(), esperado[i].first) << segs.dump();
    EXPECT_DOUBLE_EQ(segs[i]["end"].get<double>(), esperado[i].second) << segs.dump();
  }
}

// The score is Json rather than double so that a test can pass nullptr for a region without a
// usable score.
Json region(double s, double e, Json score = 0.7, std::string reason = "caras visibles") {
  return {{"start", s}, {"end", e}, {"score", score}, {"reason", reason}};
}

TEST(DefaultSkill, NineKeysInOrder) {
  std::vector<std::string> claves;
  // The expected order is not alphabetical, so this passes only while Json keeps its keys in
  // insertion order.
  for (const auto& [k, v] : DEFAULT_SKILL().items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"min_clip_duration", "max_clip_duration", "motion_reject_threshold",
                                              "speech_motion_reject_threshold", "min_score", "narrative_types",
                                              "narrative_max_duration", "expand_stable_segments", "pacing"}));
  // Compares the dumped text because 50 and 50.0 are equal as numbers. One default must stay an
  // integer and the other a floating value.
  EXPECT_EQ(herramientas::volcar(DEFAULT_SKILL()["motion_reject_threshold"]), "50");
  EXPECT_EQ(herramientas::volcar(DEFAULT_SKILL()["min_clip_duration"]), "2.0");
  // The same object must come back on every call, as trimming.cpp keeps references into it.
  EXPECT_EQ(&DEFAULT_SKILL(), &DEFAULT_SKILL());
}

TEST(InOut, WorkedValues) {
  const Json vacio = Json::object();
  struct Caso {
    const char* nombre;
    Json escena;
    std::string tipo;
    Json transcript;
    Json skill;
    Span esperado;
  };
  // The third segment has blank text and must not count as speech. The first words start at 8, so
  // a speech begins at 7.5; the last spoken phrase ends at 17, so it closes at 17.3.
  const Json habla = {{"segments",
                       {{{"start", 8}, {"end", 12}, {"text", "hola a todos"}},
                        {{"start", 12.5}, {"end", 17}, {"text", " gracias "}},
                        {{"start", 25}, {"end", 28}, {"text", "   "}}}}};
  // The phrase ends at 21, beyond the capped out point of 19.5 (7.5 plus 12). Its padded end of
  // 21.3 would lengthen the clip, so the cap stands.
  const Json habla_larga = {{"segments", {{{"start", 8}, {"end", 21}, {"text", "un discurso"}}}}};
  // With a minimum of 4 and a span of 4.1 the lead would be 0.205 and leave 3.895, so the lead is
  // given up and the clip starts at 0.
  Json skill4 = DEFAULT_SKILL();
  skill4["min_clip_duration"] = 4;
  // The plain spans show the lead and then the 5 s cap: 100 to 110 has a lead of 0.7, giving 100.7
  // to 105.7. In "regions" the best score belongs to a region of 1.5 s, which is too short, and
  // the tie at 0.6 goes to the first in the list. In "stable hull" the span becomes 5 to 18, whose
  // lead is 0.91. In "ceremony region" the words at 12 pull the start from 13 back to 11.5.
  const std::vector<Caso> casos = {
      {"detail 100-110", {{"start_time", 100}, {"end_time", 110}}, "detail", vacio, DEFAULT_SKILL(), {100.7, 105.7}},
      {"duration only", {{"start_time", 20}, {"duration", 8}}, "detail", vacio, DEFAULT_SKILL(), {20.56, 25.56}},
      {"nothing", Json::object(), "detail", vacio, DEFAULT_SKILL(), {0.25, 5}},
      {"span 3", {{"start_time", 0}, {"end_time", 3}}, "detail", vacio, DEFAULT_SKILL(), {0, 3}},
      {"span 6", {{"start_time", 0}, {"end_time", 6}}, "detail", vacio, DEFAULT_SKILL(), {0.3, 5.3}},
      {"span 90", {{"start_time", 0}, {"end_time", 90}}, "detail", vacio, DEFAULT_SKILL(), {5.4, 10.4}},
      {"span 100", {{"start_time", 0}, {"end_time", 100}}, "detail", vacio, DEFAULT_SKILL(), {6, 11}},
      {"min 4 no lead", {{"start_time", 0}, {"end_time", 4.1}}, "detail", vacio, skill4, {0, 4.1}},
      {"regions", {{"start_time", 0}, {"end_time", 60},
                   {"highlight_regions", {region(10, 11.5, 0.9), region(30, 33, 0.6), region(40, 44, 0.6)}}},
       "detail", vacio, DEFAULT_SKILL(), {30, 33}},
      {"photo ignores region", {{"start_time", 0}, {"end_time", 4}, {"is_photo", true},
                                {"highlight_regions", {region(1, 3.5)}}},
       "detail", vacio, DEFAULT_SKILL(), {0.2, 4}},
      {"speech", {{"start_time", 0}, {"end_time", 30}}, "speech", habla, DEFAULT_SKILL(), {7.5, 17.3}},
      {"preparation", {{"start_time", 0}, {"end_time", 30}}, "preparation", habla, DEFAULT_SKILL(), {7.5, 12.5}},
      {"clamp past out", {{"start_time", 0}, {"end_time", 30}}, "speech", habla_larga, DEFAULT_SKILL(), {7.5, 19.5}},
      {"ceremony region", {{"start_time", 0}, {"end_time", 60}, {"highlight_regions", {region(13, 20)}}}, "ceremony",
       {{"segments", {{{"start", 12}, {"end", 14}, {"text", "sí, acepto"}}}}}, DEFAULT_SKILL(), {11.5, 14.3}},
      {"stable hull", {{"start_time", 0}, {"end_time", 40},
                       {"stable_segments", {{{"start", 5}, {"end", 9}}, {{"start", 12}, {"end", 18}}}}},
       "detail", vacio, DEFAULT_SKILL(), {5.91, 10.91}},
      {"inverted", {{"start_time", 10}, {"end_time", 8}}, "detail", vacio, DEFAULT_SKILL(), {10, 8}},
  };
  for (const auto& c : casos) {
    // Kept to show that the scene passed in is the same after the call.
    const Json antes = c.escena;
    const Span r = compute_in_out_points(c.escena, c.transcript, c.tipo, c.skill);
    EXPECT_DOUBLE_EQ(r.first, c.esperado.first) << c.nombre;
    EXPECT_DOUBLE_EQ(r.second, c.esperado.second) << c.nombre;
    EXPECT_EQ(c.escena, antes) << c.nombre;
  }
}

TEST(InOut, RegionPeakPlacesTheWindow) {
  // The cap of 5 s puts the peak 2 s into the window, so 25 gives 23 to 28. A peak at 29.5 would
  // start at 27.5 and is pushed back to 25 to stay in the region. A peak at 31 lies outside and,
  // like null, leaves the cut at the region's start.
  for (const auto& [pico, esperado] : std::vector<std::pair<Json, Span>>{
           {25, {23, 28}}, {29.5, {25, 30}}, {31, {10, 15}}, {nullptr, {10, 15}}, {10, {10, 15}}}) {
    Json r = region(10, 30);
    r["audio_peak_t"] = pico;
    const Json escena = {{"start_time", 0}, {"end_time", 60}, {"highlight_regions", {r}}};
    const Span got = compute_in_out_points(escena, Json::object(), "detail", DEFAULT_SKILL());
    EXPECT_DOUBLE_EQ(got.first, esperado.first) << pico;
    EXPECT_DOUBLE_EQ(got.second, esperado.second) << pico;
  }
}

TEST(InOut, RegionWithoutEndFails) {
  // A region's end is required, so its absence must raise an error rather than be read as 0.
  const Json escena = {{"highlight_regions", {{{"start", 1.0}, {"score", 1}}}}};
  EXPECT_ANY_THROW(compute_in_out_points(escena, Json::object(), "detail", DEFAULT_SKILL()));
}

// The fourth and last cases have a range shorter than the length asked for. Both functions then
// return the whole range, 100 to 101, so a caller of _expand_to must still check the length it
// gets.
TEST(Window, AroundAndExpand) {
  EXPECT_EQ(_window_around(110.0, 100.0, 130.0, 2.5), (Span{109.0, 111.5}));
  EXPECT_EQ(_window_around(129.5, 100.0, 130.0, 2.5), (Span{127.5, 130.0}));
  EXPECT_EQ(_window_around(100.2, 100.0, 130.0, 2.5), (Span{100.0, 102.5}));
  EXPECT_EQ(_window_around(100.2, 100.0, 101.0, 2.5), (Span{100.0, 101.0}));
  EXPECT_EQ(_expand_to(109.0, 111.5, 2.0, 100, 130), (Span{109.0, 111.5}));
  EXPECT_EQ(_expand_to(109.0, 111.5, 3.0, 100, 130), (Span{108.75, 111.75}));
  EXPECT_EQ(_expand_to(100.2, 100.5, 3.0, 100, 101), (Span{100, 101}));
}

Json serie_de(const std::vector<std::pair<double, double>>& filas) {
  Json s = Json::array();
  // Rows carry five columns, but the trimming code reads the first two, time and score; the rest
  // are filler.
  for (const auto& [t, v] : filas) s.push_back({t, v, 1, 100.0, 5.0});
  return s;
}

// The reaction's midpoint, 105, opens 104 to 106.5 before any peak is tried. The peak at 110 would
// start 2.5 s after that window and is too close, while 114 fits. Next, 120 is too close to 114,
// and 125 fits. Without a valid reaction the peaks are taken from 110 on, which changes every
// later choice.
TEST(Momentos, ReactionsFirstThenPeaks) {
  std::vector<std::pair<double, double>> filas;
  for (int i = 0; i <= 60; ++i) {
    const double t = 100 + i * 0.5;
    filas.emplace_back(t, (t == 110 || t == 114 || t == 120 || t == 125) ? 0.9 : 0.3);
  }
  const Json reacciones = {{{"strength", 0.8}, {"start", 104}, {"end", 106}}};
  EXPECT_EQ(elegir_momentos(serie_de(filas), 100, 130, reacciones, 2.0),
            (std::vector<Span>{{104.0, 106.5}, {113.0, 115.5}, {124.0, 126.5}}));
  // A reaction under 0.7, and one outside the region, make no moment; peaks still do.
  const Json debiles = {{{"strength", 0.69}, {"peak_t", 105}}, {{"strength", 1.0}, {"peak_t", 140}}};
  EXPECT_EQ(elegir_momentos(serie_de(filas), 100, 130, debiles, 2.0),
            (std::vector<Span>{{109.0, 111.5}, {119.0, 121.5}}));
}

TEST(Momentos, FlatOrEmptySeriesHasNone) {
  const Json reacciones = {{{"strength", 1.0}, {"peak_t", 105}}};
  EXPECT_TRUE(elegir_momentos(Json::array(), 100, 130, reacciones, 2.0).empty());
  // The scores differ by 0.04, under the 0.05 needed, so even a reaction of full strength yields
  // nothing.
  EXPECT_TRUE(elegir_momentos(serie_de({{101, 0.5}, {105, 0.54}, {110, 0.51}}), 100, 130, reacciones, 2.0).empty());
}

TEST(Momentos, HowManyByLength) {
  // One moment is allowed per whole 6 s, with at least one: 10.5 gives 1, 12 gives 2 and 30 gives
  // 5.
  for (const auto& [largo, n] : std::vector<std::pair<double, size_t>>{{10.5, 1}, {12, 2}, {30, 5}}) {
    std::vector<std::pair<double, double>> filas;
    for (double t = 0; t <= largo; t += 0.5) filas.emplace_back(t, 0.2);
    for (double t = 1; t <= largo; t += 5.5) filas.emplace_back(t, 0.9);
    std::sort(filas.begin(), filas.end());
    // Plenty of strong reactions: the cap is what stops.
    Json muchas = Json::array();
    for (double t = 0.5; t < largo; t += 0.1) muchas.push_back({{"strength", 0.9}, {"peak_t", t}});
    // Windows of 0.1 s with a gap of 0 leave room for far more moments than the cap allows, so
    // spacing cannot be what limits the count.
    EXPECT_EQ(elegir_momentos(serie_de(filas), 0, largo, muchas, 0.1, 0.1, 0.0).size(), n) << largo;
  }
}

TEST(Valles, WorkedValues) {
  // The valley at 60 has 0.9 as the highest score on both sides. The cut removes 0.75 s on each
  // side of it, hence 59.25 and 60.75.
  const Json s = serie_de({{50, 0.8}, {55, 0.9}, {60, 0.4}, {65, 0.85}, {70, 0.9}, {75, 0.88}});
  EXPECT_EQ(partir_en_valles(s, 50, 80, 2.0), (std::vector<Span>{{50.0, 59.25}, {60.75, 80.0}}));
  // 0.9, 0.4, 0.6, 0.5, 0.9: only the first minimum is a valley.
  const Json d = serie_de({{0, 0.9}, {5, 0.4}, {10, 0.6}, {15, 0.5}, {20, 0.9}});
  EXPECT_EQ(partir_en_valles(d, 0, 20, 2.0), (std::vector<Span>{{0, 4.25}, {5.75, 20}}));
  // A flat bottom counts once, at its last point.
  const Json f = serie_de({{0, 0.9}, {5, 0.3}, {10, 0.3}, {15, 0.9}});
  EXPECT_EQ(partir_en_valles(f, 0, 20, 2.0), (std::vector<Span>{{0, 9.25}, {10.75, 20}}));
  // Valleys at 60 and 61.5: the second stays inside the second piece.
  const Json dos = serie_de({{50, 0.9}, {60, 0.3}, {61, 0.9}, {61.5, 0.3}, {70, 0.9}});
  EXPECT_EQ(partir_en_valles(dos, 50, 80, 2.0), (std::vector<Span>{{50.0, 59.25}, {60.75, 80.0}}));
  // Too few rows; no stretch long enough: the region as passed in.
  EXPECT_EQ(partir_en_valles(serie_de({{1, 0.9}, {2, 0.1}}), 0.1234, 9.8765, 2.0),
            (std::vector<Span>{{0.1234, 9.8765}}));
  EXPECT_EQ(partir_en_valles(d, 0, 20, 30.0), (std::vector<Span>{{0, 20}}));
  // No valley in a long region: one rounded piece.
  EXPECT_EQ(partir_en_valles(serie_de({{1, 0.5}, {2, 0.6}, {3, 0.7}}), 0.12345, 9.0, 2.0),
            (std::vector<Span>{{0.123, 9.0}}));
}

TEST(Valles, ShortTailIsDropped) {
  // The cuts fall at 5 and 17. After the second one 17.75 to 18.5 remains, which is 0.75 s and
  // under the minimum of 2.
  const Json s = serie_de({{0, 0.9}, {5, 0.2}, {10, 0.9}, {17, 0.2}, {18, 0.9}});
  EXPECT_EQ(partir_en_valles(s, 0, 18.5, 2.0), (std::vector<Span>{{0, 4.25}, {5.75, 16.25}}));
}

TEST(Segmentos, FallbackAndPicker) {
  Momentos m("0");
  OpcionesSegmentos o;
  o.max_seg_dur = 5;
  Json r = get_clip_segments(Json::object(), 0, 30, o);
  spans_iguales(r, {{0, 5}});
  EXPECT_EQ(r[0], (Json{{"start", 0.0}, {"end", 5.0}, {"score", nullptr}, {"reason", "full_clip"}}));
  spans_iguales(get_clip_segments(Json::object(), 0, 30, {}), {{0, 30}});
  std::vector<std::string> pedidos;
  // Records the mode of each request. The fallback must ask once, for a single window, and use the
  // answer instead of the first 5 s.
  o.window_picker = [&](double s, double e, double d, ModoVentana modo) {
    pedidos.push_back(modo == ModoVentana::ventana ? "window" : "runs");
    return std::vector<Span>{{12, 17}};
  };
  spans_iguales(get_clip_segments(Json::object(), 0, 30, o), {{12, 17}});
  EXPECT_EQ(pedidos, std::vector<std::string>{"window"});
  // Regions that give nothing: the other fallback reason.
  const Json lejos = {{"highlight_regions", {region(40, 40.5)}}};
  o.window_picker = {};
  o.min_dur = 40;
  EXPECT_EQ(get_clip_segments(lejos, 0, 30, o)[0]["reason"], "no_highlights_in_window");
}

TEST(Segmentos, Dance) {
  Momentos m("0");
  OpcionesSegmentos o;
  o.max_seg_dur = 5;
  o.scene_type = "dance";
  // Dance scenes are joined from the earliest start to the end of the last region, here 2 to 25,
  // ignoring both the gap between regions and the 5 s limit. A joined span of 1 s is too short and
  // gives the whole range instead.
  const Json r = get_clip_segments({{"highlight_regions", {region(10, 25), region(2, 6)}}}, 0, 30, o);
  EXPECT_EQ(r, (Json::array({{{"start", 2.0}, {"end", 25.0}, {"score", nullptr}, {"reason", "dance_merged"}}})));
  const Json c = get_clip_segments({{"highlight_regions", {region(2, 3)}}}, 0, 30, o);
  EXPECT_EQ(c[0]["reason"], "dance_full_fallback");
  spans_iguales(c, {{0, 30}});
}

TEST(Segmentos, RegionRules) {
  Momentos m("0");
  struct Caso {
    const char* nombre;
    Json regiones;
    std::optional<double> max_seg;
    std::vector<Span> esperado;
  };
  Json pico = region(0, 20);
  pico["audio_peak_t"] = 10;
  // "split by duration" fits 3 pieces in 20 s, starting every 6.667 s. "peak window" keeps 8 to 13
  // and then what is left of those pieces at least 1.5 s away from it. "visible gap" first gets 0
  // to 5 and 6 to 11, and the second start moves to 6.5. In "merge blocked by cap" the union would
  // last 6 s; kept apart, the second start moves to 4.5, leaving 1.5 s, so it is dropped.
  const std::vector<Caso> casos = {
      {"expanded", {region(10, 11)}, std::nullopt, {{9.5, 11.5}}},
      {"expanded at 0", {region(0.2, 1.0)}, std::nullopt, {{0, 2}}},
      {"after the window", {region(40, 45)}, std::nullopt, {{28, 30}}},
      {"exactly min", {region(4, 6)}, 5.0, {{4, 6}}},
      {"exactly max", {region(4, 9)}, 5.0, {{4, 9}}},
      {"split by duration", {region(0, 20)}, 5.0, {{0, 5}, {6.667, 11.667}, {13.333, 18.333}}},
      {"peak window", {pico}, 5.0, {{0, 5}, {8, 13}, {14.5, 18.333}}},
      {"visible gap", {region(0, 12)}, 5.0, {{0, 5}, {6.5, 11}}},
      {"merge blocked by cap", {region(0, 3, 40), region(3.3, 6, 60)}, 5.0, {{0, 3}}},
      {"unsorted", {region(20, 24), region(10, 11)}, 5.0, {{9.5, 11.5}, {20, 24}}},
  };
  for (const auto& c : casos) {
    OpcionesSegmentos o;
    o.max_seg_dur = c.max_seg;
    SCOPED_TRACE(c.nombre);
    spans_iguales(get_clip_segments({{"highlight_regions", c.regiones}}, 0, 30, o), c.esperado);
  }
}

TEST(Segmentos, AdjacentMerge) {
  Momentos m("0");
  // The regions are 0.3 s apart and no limit is set, so they join and the score is the mean of 40
  // and 60.
  const Json r = get_clip_segments({{"highlight_regions", {region(0, 3, 40), region(3.3, 6, 60)}}}, 0, 30, {});
  EXPECT_EQ(r, (Json::array({{{"start", 0.0}, {"end", 6.0}, {"score", 50.0}, {"reason", "merged_adjacent"}}})));
  Json con_audio = region(0, 3, 0.8);
  con_audio["audio_reaction"] = 0.5;
  // A null score is left out of the mean, so 0.8 stays 0.8 instead of being halved. The merged
  // segment does not carry the audio reaction.
  const Json a = get_clip_segments({{"highlight_regions", {con_audio, region(3.3, 6, nullptr)}}}, 0, 30, {});
  EXPECT_EQ(a, (Json::array({{{"start", 0.0}, {"end", 6.0}, {"score", 0.8}, {"reason", "merged_adjacent"}}})));
  // Kept apart, every segment carries its region's audio reaction; no "_reg" leaves.
  const Json b = get_clip_segments({{"highlight_regions", {con_audio, region(5, 8)}}}, 0, 30, {});
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]["audio_reaction"], 0.5);
  EXPECT_FALSE(b[1].contains("audio_reaction"));
  for (const Json& s : b) EXPECT_FALSE(s.contains("_reg"));
}

TEST(Segmentos, PickerRuns) {
  Momentos m("0");
  OpcionesSegmentos o;
  o.max_seg_dur = 5;
  // For a long region the picker receives the minimum length, 2.0, and not the limit of 5. Its
  // runs are sorted by start, and both are kept although they last 6 and 7 s.
  o.window_picker = [](double s, double e, double d, ModoVentana modo) {
    EXPECT_EQ(modo, ModoVentana::tramos);
    EXPECT_EQ(d, 2.0);
    return std::vector<Span>{{12, 19}, {1, 7}};
  };
  spans_iguales(get_clip_segments({{"highlight_regions", {region(0, 20)}}}, 0, 30, o), {{1, 7}, {12, 19}});
}

Json escena_larga() {
  std::vector<std::pair<double, double>> filas;
  for (int i = 0; i <= 60; ++i) {
    const double t = i * 0.5;
    // Two peaks at 10 and 20 for the moment mode, and one deep valley at 15 for the valley mode,
    // on a level of 0.6 that is below the 0.65 floor for peaks.
    filas.emplace_back(t, (t == 10 || t == 20) ? 0.95 : (t == 15 ? 0.2 : 0.6));
  }
  return {{"highlight_regions", {region(0, 30, 0.7, "caras visibles")}}, {"highlight_series", serie_de(filas)}};
}

TEST(Segmentos, ModesByEnvironment) {
  OpcionesSegmentos o;
  o.max_seg_dur = 5;
  {
    Momentos m("1");
    const Json r = get_clip_segments(escena_larga(), 0, 30, o);
    spans_iguales(r, {{9, 11.5}, {19, 21.5}});
    for (const Json& s : r) {
      EXPECT_EQ(s["reason"], "caras visibles, momento");
      EXPECT_EQ(s["momento"], true);
    }
  }
  // An unset variable must behave like "2". The two pieces last 14.25 s each, so the 5 s limit
  // does not apply to them.
  for (const char* v : {"2", static_cast<const char*>(nullptr)}) {
    Momentos m(v);
    const Json r = get_clip_segments(escena_larga(), 0, 30, o);
    spans_iguales(r, {{0, 14.25}, {15.75, 30}});
    for (const Json& s : r) {
      EXPECT_EQ(s["reason"], "caras visibles");
      EXPECT_EQ(s["pieza"], true);
    }
  }
  {
    Momentos m("0");
    // With both modes off the region is split by duration: 4 pieces fit in 30 s, one starting
    // every 7.5 s.
    spans_iguales(get_clip_segments(escena_larga(), 0, 30, o), {{0, 5}, {7.5, 12.5}, {15, 20}, {22.5, 27.5}});
  }
}

TEST(Segmentos, MomentWithoutReasonAndNoMerge) {
  Momentos m("1");
  Json e = escena_larga();
  e["highlight_regions"][0].erase("reason");
  // This region is handled after both moments of the first one, so the merge step compares it with
  // the moment at 19 to 21.5. It starts before that moment ends, which would count as adjacent if
  // moments were not barred from merging.
  e["highlight_regions"].push_back(region(11.7, 14, 0.9));
  const Json r = get_clip_segments(e, 0, 30, {});
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0]["reason"], "momento");
  for (const Json& s : r) EXPECT_NE(s["reason"], "merged_adjacent");
}

}  // namespace
}  // namespace trimming
