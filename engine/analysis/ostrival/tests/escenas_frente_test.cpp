// The scene-detection front: slots, the learnt time constant and the 0.95 asymptote.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ostrival/escenas_frente.h"

namespace {

using ostrival::FrenteEscenas;

TEST(FrenteEscenas, EstimacionPorTiempo) {
  struct Caso {
    std::string nombre;
    std::vector<std::pair<double, double>> medidos;  // (video s, detection s)
    std::optional<double> dur;
    double transcurrido;
    double esperado;
  };
  // The expected values follow 0.95 * (1 - exp(-t / tau)): 0.6005 is t = tau and 0.9027 is t = 3
  // tau. Unmeasured, tau is 0.8 of the duration, 8 s for 10 s. Measured, it uses total detection
  // over total video time: 80 / 60 * 10 = 13.33 s. The fourth case would give 0.2 s but is held at
  // 0.5 s, and an absent or zero duration gives 3.5 s.
  const std::vector<Caso> casos = {
      {"sin medidas 8 s", {}, 10.0, 8.0, 0.6005},
      {"sin medidas 24 s", {}, 10.0, 24.0, 0.9027},
      {"tau aprendida", {{20, 30}, {40, 50}}, 10.0, 40.0 / 3.0, 0.6005},
      {"tau minima", {{100, 10}}, 2.0, 0.5, 0.6005},
      {"sin duracion", {}, std::nullopt, 3.5, 0.6005},
      {"duracion cero", {}, 0.0, 3.5, 0.6005},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Measured videos first (one slot, each finishing after its time), then the video looked at.
    std::vector<std::string> orden;
    std::map<std::string, std::optional<double>> dur;
    for (size_t i = 0; i < c.medidos.size(); ++i) {
      orden.push_back("m" + std::to_string(i));
      dur[orden.back()] = c.medidos[i].first;
    }
    orden.push_back("v");
    dur["v"] = c.dur;
    // With a single slot each video starts when the one before it ends, so "v" starts at the final
    // t.
    FrenteEscenas f(orden, 1, dur, 0.0);
    double t = 0.0;
    for (size_t i = 0; i < c.medidos.size(); ++i) {
      t += c.medidos[i].second;
      f.termino(orden[i], t);
    }
    EXPECT_NEAR(f.pct("v", t + c.transcurrido), c.esperado, 1e-4);
    // After so long the exponential has vanished; the small margin lets the estimate equal 0.95
    // but not pass it.
    EXPECT_LT(f.pct("v", t + 1e6), 0.95 + 1e-12);
  }
}

TEST(FrenteEscenas, RanurasSiguenElOrden) {
  FrenteEscenas f({"a", "b", "c", "d", "e"}, 2, {}, 5.0);
  ASSERT_EQ(f.inicio().size(), 2u);
  EXPECT_EQ(f.inicio()[0], std::make_pair(std::string("a"), 5.0));
  EXPECT_EQ(f.inicio()[1].first, "b");
  f.termino("a", 7.0);
  EXPECT_EQ(f.sig(), 3u);
  EXPECT_EQ(f.inicio()[1], std::make_pair(std::string("c"), 7.0));
  // A finished video has no running estimate and reads as 0, not as 1.
  EXPECT_EQ(f.pct("a", 9.0), 0.0);
  // A video never started only advances the front.
  f.termino("zz", 8.0);
  const auto e = f.en_curso(9.0);
  // The unknown name freed no slot, yet "d" was started, so three videos run on two slots.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].first, "b");
  EXPECT_EQ(e[2].first, "d");
}

TEST(FrenteEscenas, MasRanurasQueVideos) {
  FrenteEscenas f({"a", "b"}, 4, {}, 0.0);
  EXPECT_EQ(f.inicio().size(), 2u);
  // The next index starts at the slot count even when that is past the end of the list, and
  // finishing a video then starts nothing.
  EXPECT_EQ(f.sig(), 4u);
  f.termino("a", 1.0);
  EXPECT_EQ(f.inicio().size(), 1u);
  EXPECT_EQ(f.sig(), 4u);
}

}  // namespace
