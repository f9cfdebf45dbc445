/*
 * Checks how a stored curve becomes span profiles, motion samples and a focus score, and how the
 * decimal rounding behind the expected values treats ties. Most cases run on synthetic curves
 * whose series are constants or straight ramps, so each expected figure can be worked out by hand
 * from grid indices. A span given in seconds selects grid points four apart, and the pair series
 * are then read at the first index of each pair. The last case measures a generated clip first,
 * which ties the synthetic curves to what the real measurement produces.
 */
#include "curvas/perfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "curvas/medir.h"
#include "media/generador.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// A curve of n grid points at 25 fps, step 0.1 (frames 0, 2, 5, 8, …) with recognisable series.
Curva curva(int n, bool con_zoom4 = true) {
  Curva c;
  c.emplace_back("version", Arreglo::escalar(std::int64_t{2}));
  c.emplace_back("clave", Arreglo::texto("x|r0"));
  c.emplace_back("paso", Arreglo::escalar(0.1));
  c.emplace_back("fps", Arreglo::escalar(25.0));
  std::vector<std::int32_t> idx;
  for (int k = 0; k < n; ++k) idx.push_back(static_cast<std::int32_t>(std::nearbyint(k * 0.1 * 25.0)));
  c.emplace_back("idx", Arreglo::de(idx));
  // Linear series of m values, a + b·i. Four steps of dx1 (0.25) add up to one dx4 (1.0), so the
  // short and the long shifts describe the same uniform motion.
  auto rampa = [](int m, double a, double b) {
    std::vector<double> v;
    for (int i = 0; i < m; ++i) v.push_back(a + b * i);
    return v;
  };
  c.emplace_back("sharp", Arreglo::de(rampa(n, 100, 3.3)));
  c.emplace_back("quemado", Arreglo::de(rampa(n, 0.01, 0.001)));
  c.emplace_back("aplastado", Arreglo::de(rampa(n, 0.02, 0.0)));
  // Kept equal to quemado + aplastado at every point: 0.01 + 0.02 at the start, and both sides
  // grow by 0.001.
  c.emplace_back("exposure", Arreglo::de(rampa(n, 0.03, 0.001)));
  c.emplace_back("bright", Arreglo::de(rampa(n, 90, 2)));
  c.emplace_back("dx1", Arreglo::de(rampa(n - 1, 0.25, 0)));
  c.emplace_back("dy1", Arreglo::de(rampa(n - 1, 0.0, 0)));
  c.emplace_back("dx4", Arreglo::de(rampa(n - 4, 1.0, 0)));
  c.emplace_back("dy4", Arreglo::de(rampa(n - 4, 0.0, 0)));
  // Entry i of a lag series compares grid points i and i + 4, hence n - 4 entries. In a span that
  // starts at point 10, entries 14 and 18 are its second and third pairs.
  std::vector<double> mo = rampa(n - 4, 0.1, 0);
  if (n > 20) mo[14] = mo[18] = 0.9;  // two equal maxima
  c.emplace_back("motion4", Arreglo::de(mo));
  std::vector<double> z = rampa(n - 4, -0.01, 0);
  // With zoom4 the log is signed (-0.01) and _con_zoomlog completes the curve; otherwise only the
  // magnitude 0.01 is stored, as zoomlog4, and the sign is lost.
  if (con_zoom4) {
    c.emplace_back("zoom4", Arreglo::de(z));
    return _con_zoomlog(c);
  }
  for (double& x : z) x = std::fabs(x);
  c.emplace_back("zoomlog4", Arreglo::de(z));
  return c;
}

// Time in seconds of grid point k, taken from its rounded frame and not from k · 0.1: point 11 is
// frame 28, so 1.12 s and not 1.1 s.
double t(int k) { return std::nearbyint(k * 0.1 * 25.0) / 25.0; }

// Points go in steps of four from the first one in the span. A span ending at 12 still borrows
// point 14 to make one pair, but 10 to 11 is too short, and from 27 the partner 31 lies beyond the
// 30 points. The start tolerates half a frame: 25.5 still admits frame 25, while 25.6 moves on to
// point 11.
TEST(PuntosV6, PosicionesDeUnTramo) {
  const Curva c = curva(30);
  const auto idx = campo(c, "idx").como<int>();
  struct Caso {
    double a, b;
    std::vector<int> s;
  };
  for (const Caso& k : {Caso{t(10), t(18), {10, 14, 18}}, Caso{t(10), t(17), {10, 14}}, Caso{t(10), t(11), {}},
                        Caso{t(10), t(12), {10, 14}}, Caso{t(27), t(29), {}}, Caso{50.0, 60.0, {}},
                        Caso{t(10) + 0.5 / 25.0, t(18), {10, 14, 18}}, Caso{t(10) + 0.6 / 25.0, t(18), {11, 15}}})
    EXPECT_EQ(puntos_v6(idx, 25.0, k.a, k.b), k.s) << k.a << " " << k.b;
}

TEST(PerfilV6, DesdeLaCurva) {
  const Curva c = curva(40);
  const WindowProfile p = perfil_desde_curva(c, t(10), t(30));  // S = 10, 14, …, 30: five pairs
  ASSERT_EQ(p.size(), 15u);
  // Compared as a sequence, so the order of the keys is checked as well as their names.
  std::vector<std::string> claves;
  for (const auto& [k, v] : p.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"motion", "motion_peak_t", "zoom", "shake_curve", "sample_step", "rectitud",
                                              "sharpness", "sharp_curve", "exposure_bad", "quemado", "aplastado", "shake",
                                              "zoom_max", "bright_std", "motion_med"}));
  EXPECT_EQ(p["motion"], herramientas::Json::parse("[0.1, 0.9, 0.9, 0.1, 0.1]"));
  // The peak time is the middle of its pair: 1.0 s + 1.5 · 0.4 s = 1.6 s, halfway between points
  // 14 and 18.
  EXPECT_DOUBLE_EQ(p["motion_peak_t"].get<double>(), _redondear(t(10) + 1.5 * 0.4, 3));  // the first maximum
  // Magnitude per second: |-0.01| / 0.4 s = 0.025.
  EXPECT_EQ(p["zoom"], herramientas::Json::parse("[0.025, 0.025, 0.025, 0.025, 0.025]"));
  EXPECT_EQ(p["sample_step"].get<double>(), 0.4);
  EXPECT_EQ(p["rectitud"].get<double>(), 1.0);
  EXPECT_EQ(p["shake"].get<double>(), 1.0);
  // sharp at 10, 14, …, 30: 133, 146.2, 159.4, 172.6, 185.8, 199 → median of six = mean of the middle two.
  EXPECT_DOUBLE_EQ(p["sharpness"].get<double>(), _redondear((159.4 + 172.6) / 2, 1));
  // Brightness at the six points runs from 110 to 150 in steps of 8; 35/12 is the population
  // variance of 0…5, so the divisor is six, not five.
  EXPECT_DOUBLE_EQ(p["bright_std"].get<double>(), _redondear(8 * std::sqrt(35.0 / 12.0), 1));
  EXPECT_EQ(p["motion_med"].get<double>(), 0.1);
  // Only the absolute log reaches the profile: a VERSION 1 record gives the same zoom entries.
  const WindowProfile p1 = perfil_desde_curva(curva(40, false), t(10), t(30));
  EXPECT_EQ(p1["zoom"], p["zoom"]);
  EXPECT_EQ(p1["zoom_max"], p["zoom_max"]);
  EXPECT_TRUE(perfil_desde_curva(c, 50, 60).empty());
}

TEST(PerfilV6, MuestrasDeMovimiento) {
  const Curva c = curva(30);
  const auto m = muestras_drone(c, t(10), t(18));
  ASSERT_EQ(m.muestras.size(), 2u);
  EXPECT_DOUBLE_EQ(std::get<0>(m.muestras[0]), 3.75);
  EXPECT_DOUBLE_EQ(std::get<2>(m.muestras[0]), -1.25);
  EXPECT_DOUBLE_EQ(m.t0, t(10));
  EXPECT_DOUBLE_EQ(m.paso, 0.4);
  const auto fuera = muestras_drone(c, 50, 60);
  EXPECT_TRUE(fuera.muestras.empty());
  // With no samples, t0 falls back to the requested start.
  EXPECT_EQ(fuera.t0, 50);
}

TEST(PerfilV5, CantidadDeMuestrasYTramosVacios) {
  const Curva c = curva(100);
  struct Caso {
    double a, b;
    std::size_t pares;  // n − 1 when every requested frame lands on its own grid point
  };
  // The counts follow one sample per whole 0.4 s plus one: 2 s gives six samples and five pairs, 1
  // s gives three and two. A span of 0.2 s still gets one pair.
  for (const Caso& k : {Caso{1.0, 3.0, 5}, Caso{1.0, 2.0, 2}, Caso{1.0, 1.2, 1}, Caso{0.0, 9.8, 24}})
    EXPECT_EQ(perfil_desde_curva_v5(c, k.a, k.b)["motion"].size(), k.pares) << k.a << " " << k.b;
  EXPECT_TRUE(perfil_desde_curva_v5(c, 20.0, 22.0).empty());
  // Grid-aligned samples 4 apart use the stored pairs and divide the zoom by the step.
  const WindowProfile p = perfil_desde_curva_v5(c, 1.0, 3.0);
  EXPECT_EQ(p["zoom"][0].get<double>(), 0.025);
  EXPECT_EQ(p["shake_curve"][0].get<double>(), 1.0);
  // 30 s is capped at 60 samples.
  Curva larga = curva(400);
  // The 400 points reach 39.9 s, so the cap, not the end of the curve, limits the count: 30 / 0.4
  // + 1 would be 76 samples.
  EXPECT_EQ(perfil_desde_curva_v5(larga, 0.0, 30.0)["motion"].size(), 59u);
}

// A curve with only the focus fields, one sample per second from 0. The whole-frame series and its
// reference are added only when entera is given.
Curva con_foco(std::vector<double> foco, double ref, std::vector<double> entera = {}, double eref = 0) {
  Curva c;
  std::vector<float> tt, ff, ee;
  for (std::size_t i = 0; i < foco.size(); ++i) {
    tt.push_back(static_cast<float>(i));
    ff.push_back(static_cast<float>(foco[i]));
  }
  c.emplace_back("pers_t", Arreglo::de(tt));
  c.emplace_back("pers_foco", Arreglo::de(ff));
  const float r32 = static_cast<float>(ref);
  // A shapeless f4 scalar built from the four raw bytes of the float.
  c.emplace_back("pers_foco_ref", Arreglo(npz::Tipo::f4, {}, std::string(reinterpret_cast<const char*>(&r32), 4)));
  if (!entera.empty()) {
    for (double e : entera) ee.push_back(static_cast<float>(e));
    c.emplace_back("pers_entera", Arreglo::de(ee));
    c.emplace_back("pers_entera_ref", Arreglo::escalar(eref));
  }
  return c;
}

// The quartile is the sorted value at index (n - 1) / 4 rounded down, without interpolation: four
// values give 10 / 20 = 0.5, five give 20 / 20 = 1.0. The window runs from start - 0.5, included,
// to end + 0.5, excluded. A whole-frame ratio of 50 / 100 lifts a low 0.1 to 1.0, but 20 / 100
// leaves it alone.
TEST(Foco, CuartilInferiorContraLaReferencia) {
  struct Caso {
    const char* nombre;
    Curva c;
    double a, b;
    std::optional<double> r;
  };
  const std::vector<Caso> casos = {
      {"cuatro", con_foco({10, 20, 30, 40}, 20), 0, 3, 0.5},
      {"cinco", con_foco({10, 20, 30, 40, 50}, 20), 0, 4, 1.0},
      {"uno", con_foco({5}, 20), 0, 0, 0.25},
      {"referencia cero", con_foco({5}, 0), 0, 0, std::nullopt},
      {"todo NaN", con_foco({NaN, NaN}, 20), 0, 1, std::nullopt},
      {"fuera", con_foco({5, 5}, 20), 10, 12, std::nullopt},
      {"justo en start-0.5", con_foco({5, 40}, 20), 1.5, 1.5, 2.0},
      {"justo en end+0.5 no", con_foco({5, 40}, 20), 0, 0.5, 0.25},
      {"cuadro entero nitido", con_foco({2}, 20, {50}, 100), 0, 0, 1.0},
      {"cuadro entero borroso", con_foco({2}, 20, {20}, 100), 0, 0, 0.1},
      {"sin referencia entera", con_foco({2}, 20, {50}, 0), 0, 0, 0.1},
  };
  for (const auto& k : casos) EXPECT_EQ(foco_persona(k.c, k.a, k.b), k.r) << k.nombre;
  EXPECT_FALSE(foco_persona(Curva{}, 0, 1));
}

// A camera needs ten values to use its own median; with fewer it takes the project's, and nine
// values in the whole project give no references at all. Here nueve gets 100, not its own 7.
TEST(Foco, ReferenciaPorCamara) {
  EXPECT_TRUE(_foco_de_referencia({{"a", std::vector<double>(9, 1.0)}}).empty());
  std::vector<double> diez;
  for (int i = 1; i <= 10; ++i) diez.push_back(i);
  std::vector<double> veinte(20, 100.0);
  const auto r = _foco_de_referencia({{"diez", diez}, {"nueve", std::vector<double>(9, 7.0)}, {"vacia", {}}, {"veinte", veinte}});
  // 39 values in all: the project's median is 100 (the pooled list sorted: 1…10, 7×9, 100×20).
  EXPECT_EQ(r.at("diez"), 5.5);
  EXPECT_EQ(r.at("nueve"), 100.0);
  EXPECT_EQ(r.at("vacia"), 100.0);
  EXPECT_EQ(r.at("veinte"), 100.0);
}

// 2.5, 0.125 and -1.5 are exact in binary, so they are true ties and go to the even digit.
TEST(Redondeo, MitadAlParSobreElValorExacto) {
  EXPECT_EQ(_redondear(2.5, 0), 2.0);
  EXPECT_EQ(_redondear(0.125, 2), 0.12);
  EXPECT_EQ(_redondear(0.135, 2), 0.14);  // 0.135 is a little above in binary
  EXPECT_EQ(_redondear(-1.5, 0), -2.0);
}

TEST(PerfilV6, DeUnClipMedido) {
  medios_prueba::Video v;
  v.duracion = 3.0;
  // Doubles the width, then crops a window of the original width that slides 20 pixels per second:
  // a horizontal pan at unchanged frame size.
  v.filtro = "scale=iw*2:ih,crop=iw/2:ih:x='t*20':y=0";
  const auto c = medir_curva(medios_prueba::video(v).string());
  ASSERT_TRUE(c);
  const WindowProfile p = perfil_desde_curva(*c, 0.5, 2.5);
  ASSERT_EQ(p.size(), 15u);
  EXPECT_GT(p["rectitud"].get<double>(), 0.8);  // a steady pan
  EXPECT_EQ(p["motion"].size(), 5u);
}

}  // namespace
}  // namespace curvas
