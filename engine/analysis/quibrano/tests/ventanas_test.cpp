/*
 * Checks how a profile's sampled curves are turned into usable time windows. `window_dirt` scores
 * a stretch, `clean_span` trims dirty ends, `clean_runs` cuts at jolts, and `pick_window` chooses
 * one window of a given length; `tramos_movimiento` instead finds runs of steady direction in raw
 * movement samples. Most cases start from the same ten-sample profile and alter a few values, so
 * each expected time can be worked out from sample indices.
 */
#include "quibrano/ventanas.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quibrano {
namespace {

using herramientas::Json;

// Ten samples 0.5 s apart over 100–105 s; `sucias` get (zoom 0.02, shake 9.0), dirt 1.5.
Perfil diez(const std::vector<int>& sucias = {}, double shake_golpe = 0.0, int golpe = -1) {
  // Sample i covers 100 + 0.5 × i onwards for 0.5 s, with its centre 0.25 s in. Dirt is the larger
  // of zoom / 0.04 and shake / 6, so a dirty sample gives max(0.5, 1.5) = 1.5.
  std::vector<double> zoom(10, 0.0), shake(10, 1.0);
  for (int i : sucias) {
    zoom[size_t(i)] = 0.02;
    shake[size_t(i)] = 9.0;
  }
  if (golpe >= 0) shake[size_t(golpe)] = shake_golpe;
  return Json{{"motion", std::vector<double>(10, 0.1)}, {"zoom", zoom}, {"shake_curve", shake}, {"sample_step", 0.5}};
}

const Json kClip = {{"start", 100.0}, {"end", 105.0}};

TEST(WindowDirt, MuestrasDentroDeLosLimites) {
  Perfil p = diez({2});
  p["shake_curve"][3] = 6.0;
  struct Caso {
    double w, dur, dirt;
  };
  // Samples count by their centre, limits included: 101.25 to 101.75 holds samples 2 and 3 and
  // returns the worse, 1.5. From 100.3 to 100.7 there is no centre, so the dirt is 0, as it is
  // outside the clip or with a negative duration.
  for (const Caso& c : {Caso{101.25, 0.5, 1.5}, Caso{101.5, 0.3, 1.0}, Caso{100.3, 0.4, 0.0}, Caso{95.0, 2.0, 0.0},
                        Caso{105.0, 1.0, 0.0}, Caso{101.25, -1.0, 0.0}})
    EXPECT_DOUBLE_EQ(window_dirt(p, 100.0, c.w, c.dur), c.dirt) << c.w << " " << c.dur;
  Perfil corto = diez();
  // The window 104.2 to 104.8 holds only the centres 104.25 and 104.75, samples 8 and 9, which the
  // shortened zoom curve no longer reaches.
  corto["zoom"] = std::vector<double>(8, 1.0);  // samples 8 and 9 are not judged
  EXPECT_EQ(window_dirt(corto, 100.0, 104.2, 0.6), 0.0);
  EXPECT_EQ(window_dirt(Json{{"motion", {0.1, 0.2}}, {"zoom", {5.0, 5.0}}}, 100.0, 100.0, 5.0), 0.0);  // no step
}

TEST(CleanSpan, RecortaSoloLosExtremos) {
  struct Caso {
    std::vector<int> sucias;
    Tramo esperado;
  };
  // Two dirty samples at the start remove 2 × 0.5 s and one at the end 0.5 s, giving 101.0 to
  // 104.5. Dirt in the middle is left in, and a span that is dirty throughout comes back whole.
  for (const Caso& c : {Caso{{0, 1, 9}, {101.0, 104.5}}, Caso{{5}, {100.0, 105.0}}, Caso{{}, {100.0, 105.0}},
                        Caso{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {100.0, 105.0}}})
    EXPECT_EQ(clean_span(diez(c.sucias), 100.0, 105.0), c.esperado);
  // Without curves: nothing dirty, the end capped at start + n × step and rounded.
  const Perfil sin = {{"motion", std::vector<double>(4, 0.1)}, {"sample_step", 0.3333333}};
  EXPECT_EQ(clean_span(sin, 100.0, 105.0), (Tramo{100.0, 101.333}));
  // Too short to judge: handed back unrounded.
  EXPECT_EQ(clean_span(Json{{"motion", {0.1}}, {"sample_step", 0.5}}, 100.00001, 105.00001),
            (Tramo{100.00001, 105.00001}));
  Perfil uno = diez();
  uno["shake_curve"][0] = 6.0;  // exactly 1.0 is clean
  EXPECT_EQ(clean_span(uno, 100.0, 105.0), (Tramo{100.0, 105.0}));
}

TEST(CleanRuns, CortaEnLosGolpes) {
  struct Caso {
    double min_dur;
    std::vector<Tramo> esperado;
  };
  // The jolt at sample 4 removes 102.0 to 102.5 and leaves runs of 2.0 and 2.5 s. A run exactly as
  // long as the minimum is kept; when none is long enough the whole span is returned.
  for (const Caso& c : {Caso{2.0, {{100.0, 102.0}, {102.5, 105.0}}}, Caso{2.5, {{102.5, 105.0}}},
                        Caso{3.0, {{100.0, 105.0}}}})
    EXPECT_EQ(clean_runs(diez({}, 25.0, 4), 100.0, 105.0, c.min_dur), c.esperado) << c.min_dur;
  EXPECT_EQ(clean_runs(diez({}, 20.0, 4), 100.0, 105.0, 1.0), (std::vector<Tramo>{{100.0, 105.0}}));
  Perfil zoom = diez();
  zoom["zoom"][4] = 0.7;
  EXPECT_EQ(clean_runs(zoom, 100.0, 105.0, 1.0), (std::vector<Tramo>{{100.0, 105.0}}));
  zoom["zoom"][4] = 5.0;
  // An infinite zoom threshold turns that test off, so the jump of 5.0 that cuts under the default
  // no longer does.
  EXPECT_EQ(clean_runs(zoom, 100.0, 105.0, 1.0, std::numeric_limits<double>::infinity()),
            (std::vector<Tramo>{{100.0, 105.0}}));
  EXPECT_EQ(clean_runs(zoom, 100.0, 105.0, 1.0).size(), 2u);
  // Shake threshold 0: every moving sample is a jolt; nothing settled is left.
  EXPECT_EQ(clean_runs(diez(), 100.00001, 105.0, 1.0, std::nullopt, 0.0), (std::vector<Tramo>{{100.00001, 105.0}}));
}

TEST(PickWindow, CasosDelElector) {
  // Motion rising to sample 6: the window whose peak sits nearest 65 % wins among clean ones.
  Perfil p = diez();
  p["motion"] = {0.1, 0.1, 0.1, 0.1, 0.2, 0.3, 0.9, 0.3, 0.1, 0.1};
  auto w = pick_window(kClip, p, 2.0);
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->second - w->first, 2.0, 0.001);
  // 103.25 is the centre of sample 6, the motion peak: 100 + 6.5 × 0.5.
  EXPECT_LE(w->first, 103.25);
  EXPECT_GE(w->second, 103.25);
  // The dirty peak is avoided: any clean window beats a dirty one.
  Perfil sucio = p;
  sucio["shake_curve"][6] = 30.0;
  auto ws = pick_window(kClip, sucio, 2.0);
  ASSERT_TRUE(ws);
  EXPECT_TRUE(ws->second < 103.25 || ws->first > 103.25);
  // Every window dirty: none, or with minimum coverage the least dirty (the earliest on ties).
  Perfil todo = diez({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  todo["shake_curve"][0] = 12.0;
  EXPECT_FALSE(pick_window(kClip, todo, 2.0));
  // A window from 100.0 includes sample 0, with dirt 12 / 6 = 2.0. From 100.5 on the worst is 1.5
  // everywhere, and the earliest of those equals wins.
  EXPECT_EQ(pick_window(kClip, todo, 2.0, true), (Tramo{100.5, 102.5}));
  // Equal scores everywhere: the earliest window.
  EXPECT_EQ(pick_window(kClip, diez(), 5.0), (Tramo{100.0, 105.0}));
  EXPECT_FALSE(pick_window(kClip, diez(), 5.1));
  // A request longer than the clip by a rounding error is still accepted, unlike 5.1 s.
  EXPECT_TRUE(pick_window(kClip, diez(), 5.0000005));
  // Zoom exactly at the limit is clean.
  Perfil limite = diez();
  limite["zoom"] = std::vector<double>(10, 0.04);
  EXPECT_TRUE(pick_window(kClip, limite, 1.0));
}

TEST(PickWindow, SinCurvasCentraEnElPico) {
  struct Caso {
    Json perfil;
    Tramo esperado;
  };
  // The window is centred on the peak and then pushed inside the clip: 100.2 would give 99.2 to
  // 101.2 and becomes 100 to 102. A peak of 0 counts as absent, so the clip's middle, 102.5, is
  // used. A single motion sample is too few to judge and also falls back to the peak.
  for (const Caso& c : {Caso{{{"motion_peak_t", 100.2}}, {100.0, 102.0}}, Caso{{{"motion_peak_t", 104.9}}, {103.0, 105.0}},
                        Caso{{{"motion_peak_t", 0}}, {101.5, 103.5}}, Caso{Json::object(), {101.5, 103.5}},
                        Caso{{{"motion", {0.5}}, {"sample_step", 0.5}, {"motion_peak_t", 102.0}}, {101.0, 103.0}}})
    EXPECT_EQ(pick_window(kClip, c.perfil, 2.0, false), c.esperado) << c.perfil.dump();
  EXPECT_FALSE(pick_window(kClip, Json::object(), 6.0));
}

TEST(PickWindow, UnaVentanaSinCentrosTomaLaMuestraMasCercana) {
  const Perfil p = {{"motion", {0.1, 0.9}}, {"zoom", {0.0, 1.0}}, {"shake_curve", {0.0, 0.0}}, {"sample_step", 2.0}};
  // Windows of 0.5 s hold no centre (101 and 103); the ones nearest 103 are dirty.
  auto w = pick_window(Json{{"start", 100.0}, {"end", 104.0}}, p, 0.5);
  ASSERT_TRUE(w);
  // The point halfway between the two centres is 102, so a 0.5 s window nearer the clean sample
  // starts before 101.75, even though the dirty one has more motion.
  EXPECT_LT(w->first, 101.8);
}

TEST(PickWindow, CurvasMasCortasQueElMovimientoSonUnError) {
  Perfil p = diez();
  p["zoom"] = {0.0, 0.0};
  // Stricter than `window_dirt`, which simply ignores samples that a short curve lacks.
  EXPECT_THROW(pick_window(kClip, p, 2.0), PerfilMalformado);
  EXPECT_ANY_THROW(pick_window(Json{{"start", 1.0}}, p, 2.0));
}

MuestraMov der{4, 0, 0}, izq{-4, 0, 0}, quieta{0, 0, 0};
std::vector<MuestraMov> serie(std::initializer_list<std::pair<MuestraMov, int>> partes) {
  std::vector<MuestraMov> v;
  for (auto [m, n] : partes) v.insert(v.end(), size_t(n), m);
  return v;
}

TEST(TramosMovimiento, CasosDeLaDireccion) {
  struct Caso {
    std::vector<MuestraMov> muestras;
    std::vector<Tramo> esperado;
  };
  // Samples last 0.5 s: six in one direction make a run, five do not. One still sample inside a
  // run is bridged and counted, two break it, and one at the end is left out. Opposite directions
  // give two runs that touch. A third component of 0.25 is enough to count as movement, 0.24 is
  // not.
  for (const Caso& c : {
           Caso{serie({{quieta, 10}}), {}},
           Caso{serie({{der, 6}}), {{0.0, 3.0}}},
           Caso{serie({{der, 5}}), {}},
           Caso{serie({{der, 4}, {quieta, 1}, {der, 3}}), {{0.0, 4.0}}},
           Caso{serie({{der, 4}, {quieta, 2}, {der, 4}}), {}},
           Caso{serie({{der, 6}, {izq, 6}}), {{0.0, 3.0}, {3.0, 6.0}}},
           Caso{serie({{MuestraMov{1, 0, 0}, 6}}), {{0.0, 3.0}}},
           Caso{serie({{MuestraMov{0, 0, 0.25}, 6}}), {{0.0, 3.0}}},
           Caso{serie({{MuestraMov{0, 0, 0.24}, 6}}), {}},
           Caso{serie({{der, 6}, {quieta, 1}}), {{0.0, 3.0}}},
       })
    EXPECT_EQ(tramos_movimiento(c.muestras, 0.5), c.esperado) << c.muestras.size();
  // 60 degrees off the direction is rejected (cosine just below 0.5).
  auto sesenta = serie({{der, 3}});
  const MuestraMov giro{4 * 0.5, 4 * std::sqrt(3.0) / 2, 0};
  // Were the turned samples accepted, the six would form one 3 s run; split three and three,
  // neither half is long enough.
  sesenta.insert(sesenta.end(), 3, giro);
  EXPECT_TRUE(tramos_movimiento(sesenta, 0.5).empty());
  // The last argument shifts the result: 10 + 2 still samples × 0.5 = 11.0, and six moving samples
  // end at 14.0.
  EXPECT_EQ(tramos_movimiento(serie({{quieta, 2}, {der, 6}, {quieta, 2}}), 0.5, 10.0), (std::vector<Tramo>{{11.0, 14.0}}));
}

}  // namespace
}  // namespace quibrano
