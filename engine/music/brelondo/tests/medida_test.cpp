// Measuring generated songs: click tracks (tempo, beat spacing, stability), digital silence,
// the per-second curves, the phrase marks and the sections of a six-part song.
#include <gtest/gtest.h>

#include <cmath>

#include "brelondo/medida.h"
#include "brelondo/senal.h"
#include "brelondo/tests/musica.h"

namespace {

using brelondo::Medida;

TEST(ClicTest, A120BpmTempoRejillaYEstabilidad) {
  const Medida m = brelondo::medir(brelondo_prueba::clic(120.0, 40.0));
  EXPECT_NEAR(m.bpm, 120.0, 1.0);
  ASSERT_GT(m.beats.size(), 70u);
  const double hop = 512.0 / 22050.0;
  for (std::size_t i = 1; i < m.beats.size(); ++i) EXPECT_NEAR(m.beats[i] - m.beats[i - 1], 0.5, hop + 1e-9) << i;
  EXPECT_GE(m.tempo_stability, 0.9);
}

TEST(ClicTest, EstabilidadConCambioDeTempo) {
  // Half the tempo agrees with the median; 100 against 120 agrees with neither.
  const Medida mitad = brelondo::medir(brelondo_prueba::clic_doble(120.0, 60.0));
  EXPECT_GE(mitad.tempo_stability, 0.9);
  const Medida otro = brelondo::medir(brelondo_prueba::clic_doble(120.0, 100.0));
  EXPECT_NEAR(otro.tempo_stability, 0.5, 0.15);
}

TEST(ClicTest, SilencioDigitalSinBeatsNiNaN) {
  const Medida m = brelondo::medir(brelondo_prueba::silencio(3.0));
  EXPECT_DOUBLE_EQ(m.duration, 3.0);
  EXPECT_EQ(m.bpm, 0.0);
  EXPECT_TRUE(m.beats.empty());
  EXPECT_TRUE(m.phrases.empty());
  EXPECT_TRUE(m.sections.empty());
  EXPECT_EQ(m.energy_curve, std::vector<double>(3, 0.0));
  EXPECT_EQ(m.novelty_curve, std::vector<double>(3, 0.0));
  EXPECT_FALSE(std::isnan(m.tempo_stability));
  EXPECT_DOUBLE_EQ(m.tempo_stability, 1.0);
}

TEST(CurvaTest, UnValorPorSegundoEntero) {
  // Frame counts of a centred analysis of 200.7 s and 0.4 s.
  const std::size_t frames_200 = brelondo::senal::frames_de(static_cast<std::size_t>(200.7 * 22050));
  std::vector<double> rampa(frames_200);
  for (std::size_t i = 0; i < rampa.size(); ++i) rampa[i] = static_cast<double>(i);
  const auto c = brelondo::_per_second_curve(rampa, 200.7);
  ASSERT_EQ(c.size(), 200u);
  EXPECT_DOUBLE_EQ(c.back(), 1.0);
  EXPECT_LT(c.front(), 0.01);
  const Medida corto = brelondo::medir_muestras(std::vector<float>(static_cast<std::size_t>(0.4 * 22050), 0.1f));
  EXPECT_EQ(corto.energy_curve.size(), 1u);
  EXPECT_EQ(corto.novelty_curve.size(), 1u);
  // Every bin covers at least one frame, even when frames are sparser than seconds.
  EXPECT_EQ(brelondo::_per_second_curve({2.0, 4.0}, 5.0), (std::vector<double>{0.5, 0.5, 0.5, 1.0, 1.0}));
  EXPECT_EQ(brelondo::_per_second_curve({0.0, 0.0, 0.0}, 2.0), (std::vector<double>{0.0, 0.0}));
}

TEST(EstabilidadTest, MitadDobleYDiezPorCiento) {
  EXPECT_DOUBLE_EQ(brelondo::tempo_stability({120, 120, 60, 240, 132}), 0.8);  // 132 is 10 % off
  // A median of 0 stands as 1 BPM: 1 and 2 agree with it, the zeros do not.
  EXPECT_DOUBLE_EQ(brelondo::tempo_stability({0, 0, 0, 1, 2}), 0.4);
}

TEST(FrasesTest, CadaOchoBeatsDesdeCadaSeccion) {
  std::vector<double> beats;
  for (int i = 0; i < 60; ++i) beats.push_back(0.25 + 0.5 * i + 0.0001);
  const double d = 31.0;
  auto t = [&](int i) { return std::round(beats[i] * 1000.0) / 1000.0; };
  // Starts at 0.0 and at beats 13 and 40 (stored to 3 decimals, not above their beats).
  const auto f = brelondo::phrase_marks(beats, {0.0, t(13), t(40)}, d);
  std::vector<double> esperado;
  for (int i : {0, 8, 13, 21, 29, 37, 40, 48, 56}) esperado.push_back(t(i));
  EXPECT_EQ(f, esperado);
  // A start 0.4 ms above its own beat skips that beat: its first mark comes 8 beats later.
  const auto g = brelondo::phrase_marks(beats, {0.0, beats[13] + 0.0004}, d);
  EXPECT_EQ(std::count(g.begin(), g.end(), t(13)), 0);
  EXPECT_EQ(std::count(g.begin(), g.end(), t(21)), 1);
  // No beats: nothing, and no failure.
  EXPECT_TRUE(brelondo::phrase_marks({}, {0.0}, 10.0).empty());
}

TEST(CancionTest, SeisPartesConSusEtiquetas) {
  const Medida m = brelondo::medir(brelondo_prueba::cancion());
  ASSERT_EQ(m.sections.size(), 6u) << m.sections.dump();
  const std::vector<std::string> etiquetas = {"intro", "verse", "chorus", "verse", "chorus", "outro"};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& s = m.sections[i];
    EXPECT_NEAR(s["start"].get<double>(), 25.0 * static_cast<double>(i), 0.5) << i;
    EXPECT_EQ(s["label"], etiquetas[i]) << i;
    if (i > 0) {
      EXPECT_EQ(s["start"], m.sections[i - 1]["end"]);
    }
  }
  EXPECT_DOUBLE_EQ(m.sections[5]["end"].get<double>(), 150.0);
  // Every phrase is a stored beat, and each section start anchors one.
  std::vector<double> beats;
  for (double b : m.beats) beats.push_back(std::round(b * 1000.0) / 1000.0);
  for (double p : m.phrases) EXPECT_NE(std::find(beats.begin(), beats.end(), p), beats.end()) << p;
  EXPECT_NEAR(m.bpm, 120.0, 1.0);
}

}  // namespace
