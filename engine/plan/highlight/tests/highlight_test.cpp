/*
 * Checks frame scoring, region building and the region search on hand-made samples, with results
 * worked out by hand. Each sample reads time, sharpness, faces, motion, brightness; the search
 * scores it, gathers passing runs, joins close ones, trims shaky ends and builds a record for each
 * region left. The zone and stable-stretch tests use plain time and motion pairs instead. The last
 * test goes through the scene measure's service, to show that the search is reached from there.
 */
#include "highlight/highlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ostrival/servicios.h"

namespace highlight {
namespace {

// Comparing the dumped text checks the type as well as the value, since a double 20 would print as
// 20.0. The weight keys are compared in sequence and are not alphabetical, so their insertion
// order has to survive.
TEST(Constants, WholeNumbersAreIntegers) {
  EXPECT_EQ(herramientas::volcar(Json(BLUR_THRESHOLD_REJECT)), "20");
  EXPECT_EQ(herramientas::volcar(Json(MOTION_TRIM_THRESHOLD)), "45");
  EXPECT_EQ(herramientas::volcar(Json(MIN_STABLE_DURATION)), "2.5");
  double suma = 0;
  std::vector<std::string> claves;
  for (const auto& [k, v] : HIGHLIGHT_WEIGHTS().items()) {
    claves.push_back(k);
    suma += v.get<double>();
  }
  EXPECT_EQ(claves, (std::vector<std::string>{"faces", "smooth_motion", "focus", "action", "no_shake"}));
  EXPECT_DOUBLE_EQ(suma, 1.0);
}

TEST(ScoreFrame, WorkedValues) {
  struct Caso {
    double blur, caras, mov, prev, brillo, audio, esperado;
  } casos[] = {
      {100, 2, 10, 9, 128, 0, 1.0},
      {45, 1, 40, 30, 30, 0.4, 0.405},
      {10, 0, 0.5, -1.0, 10, 0, 0.025},
      {25, 1, 2.0, 1.0, 128, 1.0, 0.87},
      {100, 3, 10, 9, 128, 1.0, 1.0},  // 1.25 clamped
      {80, 0, 30, -1, 40, 0, 0.525},
      {79.9, 0, 30, -1, 220, 0, 0.48},
      {30, 1, 35, 20, 230, 0, 0.432},  // the double nearest 0.4325 lies below it
      {0, 0, 60, -1, 10, 0, 0.0},      // penalty above the terms
  };
  for (const auto& c : casos)
    EXPECT_DOUBLE_EQ(_score_frame(c.blur, c.caras, c.mov, c.prev, c.brillo, c.audio), c.esperado)
        << c.blur << " " << c.mov << " " << c.brillo;
}

TEST(ScoreFrame, BandEdges) {
  // Differences of one term at a time against a base of no face, sharpness 100, brightness 128.
  const auto s = [](double mov, double brillo = 128, double blur = 100) {
    // With no face and no previous sample, neither the faces nor the action term adds anything,
    // which leaves 0.25 smooth motion, 0.15 focus and 0.25 no-shake: 0.65 at best.
    return _score_frame(blur, 0, mov, -1, brillo);
  };
  EXPECT_DOUBLE_EQ(s(3.0), s(25.0));
  EXPECT_NEAR(s(30.0), 0.25 + 0.15 + 0.125, 1e-9);
  // Just below 3 the smooth term drops in one step from 1 to 0.6, a loss of 0.1.
  EXPECT_NEAR(s(3.0) - s(2.9), 0.25 * 0.4, 1e-9);
  EXPECT_NEAR(s(40.0), 0.25 * 0.5 + 0.15 + 0.0, 1e-9);   // smooth 0.5, no-shake 0
  EXPECT_NEAR(s(50.0), 0.15, 1e-9);
  EXPECT_NEAR(s(25), 0.25 + 0.15 + 0.25, 1e-9);
  // Between 30 and 50 the smooth term falls in a line: (50 - 37.5) / 20 = 0.625. No-shake still
  // gives half at 37.5 and nothing at 37.6. The wider tolerance absorbs the rounding to three
  // decimals.
  EXPECT_NEAR(s(37.5), 0.25 * 0.625 + 0.15 + 0.125, 1e-3);
  EXPECT_NEAR(s(37.6), 0.25 * 0.62 + 0.15, 1e-3);
  // Brightness 20 and 240 are both still inside the accepted range; one step beyond either costs
  // 0.2.
  EXPECT_NEAR(s(10, 20) - s(10, 19), 0.2, 1e-9);
  EXPECT_DOUBLE_EQ(s(10, 240), s(10, 20));
  EXPECT_DOUBLE_EQ(s(10, 241), s(10, 19));
  EXPECT_DOUBLE_EQ(s(10, 40), s(10, 128));
  // A previous motion of exactly 0 is a previous sample.
  EXPECT_NE(_score_frame(100, 0, 10, 0.0, 128) - _score_frame(100, 0, 10, -1.0, 128), 1.0);
}

TEST(HandlingZones, WorkedValues) {
  const ostrival::LineaMovimiento m = {{10.167, 0}, {10.5, 5},  {10.833, 4}, {11.167, 70}, {11.5, 80},
                                       {11.833, 75}, {12.167, 3}, {12.5, 2},   {12.833, 90}, {13.167, 4}};
  // The two bursts fall into a single zone. Its start is 0.5 s before the calm entry at 10.833 and
  // its end 1.5 s after the high entry at 12.833.
  const Zonas z = detect_camera_handling_zones(m);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_NEAR(z[0].first, 10.333, 1e-9);
  EXPECT_NEAR(z[0].second, 14.333, 1e-9);
  const Zonas w = detect_camera_handling_zones({{0.0, 5}, {0.5, 70}, {1.6, 2}, {2.0, 90}});
  ASSERT_EQ(w.size(), 1u);
  // The zone is not cut at time 0: the calm entry at 0.0 puts its start at -0.5.
  EXPECT_NEAR(w[0].first, -0.5, 1e-9);
  EXPECT_NEAR(w[0].second, 3.5, 1e-9);
  EXPECT_TRUE(detect_camera_handling_zones({{0.0, 8}, {0.3, 90}}).empty());
  EXPECT_TRUE(detect_camera_handling_zones({{0.0, 5}}).empty());
}

TEST(StableSegments, WorkedValues) {
  ostrival::LineaMovimiento m;
  // Entry 9, at 12.833 with motion 40, closes the first stretch and gives it its end but stays out
  // of its average. The second starts at entry 10, at 13.167, and runs to the scene end, 20.0, not
  // to the last entry at 19.5.
  for (int i = 1; i <= 29; ++i) m.push_back({10 + (i - 0.5) / 3.0, i <= 8 ? 10.0 : i == 9 ? 40.0 : 12.0});
  const Json s = extract_stable_segments(m, 10.0, 20.0);
  EXPECT_EQ(s, (Json::array({{{"start", 10.167}, {"end", 12.833}, {"avg_motion", 10.0}},
                             {{"start", 13.167}, {"end", 20.0}, {"avg_motion", 12.0}}})));
  // Seven stable entries closed by the eighth: 2.333 s, none.
  ostrival::LineaMovimiento corta;
  for (int i = 1; i <= 9; ++i) corta.push_back({(i - 0.5) / 3.0, i <= 7 ? 25.0 : 25.1});
  EXPECT_TRUE(extract_stable_segments(corta, 0, 3).empty());
}

// Samples 1/3 s apart from `t0` whose scores pass when `bueno` says so.
std::vector<MuestraCuadro> muestras(double t0, int n, const std::function<bool(int)>& bueno,
                                    const std::function<double(int)>& mov = {}) {
  std::vector<MuestraCuadro> r;
  for (int i = 0; i < n; ++i) {
    // Without a motion function the samples all move 10, inside the smooth band, so `bueno` alone
    // decides which pass.
    const double m = mov ? mov(i) : 10.0;
    // Two faces, sharp, steady: 1.0; no face, dark: far below the threshold.
    if (bueno(i)) r.push_back({t0 + i / 3.0, 100, 2, m, 128});
    else r.push_back({t0 + i / 3.0, 10, 0, m, 10});
  }
  return r;
}

TEST(Regions, RunLengthAndEnd) {
  // First passing at 10.0, first failing at 10.9: 0.9 s, nothing.
  std::vector<MuestraCuadro> m = {{9.5, 10, 0, 10, 10}, {10.0, 100, 2, 10, 128}, {10.5, 100, 2, 10, 128},
                                  {10.9, 10, 0, 10, 10}};
  EXPECT_TRUE(_compute_highlight_regions(m, 9.5, 12).empty());
  // Moving the failing sample to 11.0 makes the run exactly 1.0 s long, and the minimum length is
  // inclusive.
  m[3].t = 11.0;
  const Json r = _compute_highlight_regions(m, 9.5, 12);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["start"], 10.0);
  EXPECT_EQ(r[0]["end"], 11.0);
  EXPECT_EQ(r[0]["score"], 0.733);  // (1.0 + 1.0 + 0.2) / 3: the closing sample counts
  EXPECT_FALSE(r[0].contains("audio_reaction"));
  // Still passing at the last sample: the run ends at end_sec.
  const Json f = _compute_highlight_regions(muestras(5.0, 4, [](int) { return true; }), 5.0, 8.0);
  ASSERT_EQ(f.size(), 1u);
  // The last sample is at 6.0, yet the region reaches 8.0 because no failing sample closed it.
  EXPECT_EQ(f[0]["end"], 8.0);
  EXPECT_EQ(f[0]["reason"], "caras visibles, movimiento suave, alta calidad");
  // Before time 0.
  const Json c = _compute_highlight_regions(muestras(-0.5, 6, [](int) { return true; }), 0, 1.8);
  ASSERT_EQ(c.size(), 1u);
  // The run starts at -0.5, but the record's start is held at 0.
  EXPECT_EQ(c[0]["start"], 0.0);
  EXPECT_TRUE(_compute_highlight_regions({}, 0, 10).empty());
}

TEST(Regions, DeadZoneBoundCloses) {
  const auto m = muestras(10.0, 12, [](int) { return true; });
  // The sample at 11.0 lies on the zone's start: 0.0, and it closes the run 10.0-11.0.
  const Json r = _compute_highlight_regions(m, 10.0, 14.0, {{11.0, 12.5}});
  ASSERT_EQ(r.size(), 2u) << r.dump();
  EXPECT_EQ(r[0]["end"], 11.0);
  // Samples from 11.0 to 12.333 fall in the zone and score 0. The next one, at 10 + 8/3 = 12.667,
  // opens the second run, which lasts to 14.0.
  EXPECT_NEAR(r[1]["start"].get<double>(), 12.667, 1e-9);
}

TEST(Regions, MergeAcrossShortGaps) {
  // Passing 10.0-12.0 and from 12.4 (gap 0.4 <= 0.5): one region including the gap's samples.
  std::vector<MuestraCuadro> m;
  for (double t : {10.0, 10.5, 11.0, 11.5}) m.push_back({t, 100, 2, 10, 128});
  m.push_back({12.0, 10, 0, 10, 10});
  for (double t : {12.4, 13.0, 13.5}) m.push_back({t, 100, 2, 10, 128});
  m.push_back({14.0, 10, 0, 10, 10});
  Json r = _compute_highlight_regions(m, 10, 15);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["start"], 10.0);
  EXPECT_EQ(r[0]["end"], 14.0);
  EXPECT_EQ(r[0]["score"], 0.822);  // seven 1.0 and two 0.2
  // Sample 5 is the first after the gap. At 12.6 the gap from 12.0 becomes 0.6 s, above the 0.5
  // limit, so the runs stay apart.
  m[5].t = 12.6;
  r = _compute_highlight_regions(m, 10, 15);
  EXPECT_EQ(r.size(), 2u);
}

TEST(Regions, ShakyEdgesAreTrimmed) {
  // Start window motions 60, 50 (mean 55), then 20: the region starts at the third sample.
  // An applause over the whole stretch keeps the shaky samples above the threshold.
  const Json aplauso = {{{"start", 0.0}, {"end", 20.0}, {"strength", 1.0}}};
  const auto muchas = [](std::vector<double> movs) {
    std::vector<MuestraCuadro> m;
    for (size_t i = 0; i < movs.size(); ++i) m.push_back({10.0 + static_cast<double>(i) / 3.0, 100, 2, movs[i], 128});
    return m;
  };
  // The half-second window at the start holds the samples at 10.0 and 10.333. Their mean of 55
  // exceeds 45, so the start moves to the first calmer sample, at 10.667.
  std::vector<double> movs = {60, 50, 20, 20, 20, 20, 20, 20, 20};
  Json r = _compute_highlight_regions(muchas(movs), 10, 13, {}, aplauso);
  ASSERT_EQ(r.size(), 1u) << r.dump();
  EXPECT_NEAR(r[0]["start"].get<double>(), 10.667, 1e-9);
  // The mean of 30 and 70 is 50, still above 45, but the first sample is itself below the limit,
  // so the start does not move.
  movs[0] = 30;
  movs[1] = 70;
  r = _compute_highlight_regions(muchas(movs), 10, 13, {}, aplauso);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["start"], 10.0);
  // A start trim that leaves less than a second drops the region.
  r = _compute_highlight_regions(muchas({60, 60, 60, 20, 60}), 10, 11.4, {}, aplauso);
  EXPECT_TRUE(r.empty()) << r.dump();
}

TEST(Regions, AudiencePeak) {
  // The event's own `peak_t`, 11.2, is not what the region reports: its peak comes from the
  // position of the loudest sample, index 3 of 0 to 9.
  const Json ev = {{{"start", 11.0}, {"end", 11.5}, {"peak_t", 11.2}, {"strength", 0.9}}};
  const auto m = muestras(10.0, 10, [](int) { return true; });
  const Json r = _compute_highlight_regions(m, 10.0, 13.0, {}, ev);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["audio_reaction"], 0.9);
  // The first of the equal highest values (samples at 11.0 and 11.333), placed evenly on the span.
  EXPECT_NEAR(r[0]["audio_peak_t"].get<double>(), 10.0 + 3.0 * 3 / 9, 1e-9);
  EXPECT_EQ(r[0]["reason"].get<std::string>().rfind("reacción del público, ", 0), 0u);
}

TEST(MakeRegion, ReasonsAndAudio) {
  struct Caso {
    std::vector<double> scores, caras, movs, audios;
    const char* reason;
  } casos[] = {
      {{0.5}, {0}, {40}, {}, "segmento usable"},
      {{0.5}, {0}, {30.0}, {}, "movimiento suave"},
      {{0.5}, {0}, {30.2}, {}, "segmento usable"},
      {{0.5}, {0}, {2.96}, {}, "movimiento suave"},
      {{0.5}, {0}, {}, {}, "plano estático"},
      {{0.6}, {1.2}, {12.4}, {0.0004}, "caras visibles, movimiento suave, buena composición"},
      {{0.742}, {1.2}, {12.4}, {0.1, 0.3}, "reacción del público, caras visibles, movimiento suave, alta calidad"},
  };
  for (const auto& c : casos) {
    const Json r = _make_region(1, 3, c.scores, c.caras, c.movs, c.audios);
    EXPECT_EQ(r["reason"], c.reason) << r.dump();
  }
  EXPECT_FALSE(_make_region(0, 1, {0.5}, {0}, {5}, {0.0004}).contains("audio_reaction"));
  const Json uno = _make_region(0, 1, {0.5}, {0}, {5}, {0.4});
  EXPECT_EQ(uno["audio_reaction"], 0.4);
  // A single audio value gives a reaction but no peak time unless the caller passes one.
  EXPECT_FALSE(uno.contains("audio_peak_t"));
  // A negative start is raised to 0, and the times are rounded to three decimals: 2.00049 becomes
  // 2.0 and 1.23456 becomes 1.235.
  const Json dado = _make_region(-1, 2.00049, {0.5}, {0}, {5}, {0.4}, 1.23456);
  EXPECT_EQ(dado, (Json{{"start", 0.0}, {"end", 2.0}, {"score", 0.5}, {"avg_faces", 0.0}, {"avg_motion", 5.0},
                        {"reason", "reacción del público, movimiento suave"}, {"audio_reaction", 0.4}, {"audio_peak_t", 1.235}}));
}

TEST(Series, RowsWithAndWithoutOut) {
  std::vector<MuestraCuadro> m = {{12.3456, 153.27, 2, 7.04, 128}, {12.6789, 153.27, 2, 7.04, 128}};
  Json serie = Json::array();
  // The second sample, at 12.6789, lies in the dead zone: its row scores 0.0 but keeps the
  // measured faces, sharpness and motion. Times are rounded to two decimals, sharpness and motion
  // to one.
  const Json con = _compute_highlight_regions(m, 12, 14, {{12.6, 12.7}}, nullptr, &serie);
  ASSERT_EQ(serie.size(), 2u);
  EXPECT_EQ(herramientas::volcar(serie[0]), "[12.35, " + herramientas::volcar(Json(_score_frame(153.27, 2, 7.04, -1, 128))) +
                                                ", 2, 153.3, 7.0]");
  EXPECT_EQ(herramientas::volcar(serie[1]), "[12.68, 0.0, 2, 153.3, 7.0]");
  // Asking for the series must not change the regions.
  EXPECT_EQ(_compute_highlight_regions(m, 12, 14, {{12.6, 12.7}}), con);
  Json intacta = Json::array();
  _compute_highlight_regions({}, 0, 1, {}, nullptr, &intacta);
  EXPECT_TRUE(intacta.empty());
}

TEST(Install, SceneMeasureFindsRegions) {
  // An empty service finds no regions; once the module's own is set, the same samples yield one.
  EXPECT_TRUE(ostrival::destacados({}).regiones(muestras(0, 9, [](int) { return true; }), 0, 3, {}, nullptr, nullptr)
                  .empty());
  ostrival::ServiciosAnalisis s;
  s.destacados = destacados();
  EXPECT_EQ(ostrival::destacados(s.destacados).regiones(muestras(0, 9, [](int) { return true; }), 0, 3, {}, nullptr, nullptr)
                .size(),
            1u);
}

}  // namespace
}  // namespace highlight
