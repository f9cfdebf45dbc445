// Edge trimming, jerk splitting, growing, the rescue of a jolted segment and person prominence,
// on synthetic profiles served by span.
#include <gtest/gtest.h>

#include <stdexcept>

#include "calidad_prueba.h"
#include "config/tablas.h"
#include "tramonte/refine_tramos.h"

namespace tramonte {
namespace {

using tramonte_prueba::ConServicios;

class Refinar : public ConServicios {
 protected:
  Json seg(double a, double b) { return {{"start", a}, {"end", b}}; }
};

// An even count takes the upper of the two middle elements: 1, 2, 3, 4 gives 3, not 2.5. The input
// need not be sorted, and an empty list gives 0.
TEST(MedianaAlta, EsElElementoDelMedio) {
  EXPECT_EQ(mediana_alta({1, 2, 3, 4}), 3);
  EXPECT_EQ(mediana_alta({3, 1, 2}), 2);
  EXPECT_EQ(mediana_alta({}), 0);
}

TEST_F(Refinar, RecorteDeBordes) {
  struct Caso {
    const char* nombre;
    double a, b, min_dur;
    Json sharp, shake;
    std::optional<Span> esperado;
  };
  const Json diez = Json::array({100, 100, 500, 500, 500, 500, 500, 500, 500, 500});
  // The two soft samples at the front move the start to 2 * 0.5 = 1.0. A last shake of 40 among
  // samples of 1 takes 0.5 s off the end, while 10 is tolerated; when the others are 0, even 40 is
  // ignored. In the last case the start stops at index 3, the last sharpness sample (1.5 s),
  // although the shake there is still 100.
  const std::vector<Caso> casos = {
      {"arranque blando", 0, 5, 2, diez, Json::array({1, 1, 1, 1, 1, 1, 1, 1, 1}), Span{1.0, 5.0}},
      {"latigazo final", 0, 5, 2, diez, Json::array({1, 1, 1, 1, 1, 1, 1, 1, 40}), Span{1.0, 4.5}},
      {"sacudida final tolerada", 0, 5, 2, diez, Json::array({1, 1, 1, 1, 1, 1, 1, 1, 10}), Span{1.0, 5.0}},
      {"sin temblor: solo la nitidez", 0, 5, 2, diez, Json::array({0, 0, 0, 0, 0, 0, 0, 0, 40}), Span{1.0, 5.0}},
      {"pocas muestras", 0, 5, 2, Json::array({100, 500, 500}), Json::array({1, 1}), std::nullopt},
      {"no más largo que el mínimo", 0, 2, 2, diez, Json::array({1, 1, 1, 1, 1, 1, 1, 1, 40}), std::nullopt},
      {"nunca hasta la última muestra", 0, 10, 2, Json::array({10, 10, 1000, 1000}), Json::array({1, 1, 100, 100, 1}),
       Span{1.5, 10.0}},
  };
  for (const auto& c : casos) {
    perfiles().poner("a.mp4", c.a, c.b, {{"sample_step", 0.5}, {"sharp_curve", c.sharp}, {"shake_curve", c.shake}});
    EXPECT_EQ(_trim_edges(S(), "a.mp4", seg(c.a, c.b), c.min_dur), c.esperado) << c.nombre;
  }
}

Json con_tirones(double dur, const std::vector<std::size_t>& tirones) {
  // Rounding gives 5.49 s the same 11 samples as 5.5 s, so those two cases of the split test
  // differ in length alone.
  const auto n = static_cast<std::size_t>(std::llround(dur / 0.5));
  Json sh = Json::array(), mo = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    const bool t = std::find(tirones.begin(), tirones.end(), i) != tirones.end();
    sh.push_back(t ? 50.0 : 1.0);
    mo.push_back(0.0);
  }
  return {{"sample_step", 0.5}, {"shake_curve", sh}, {"motion", mo}};
}

// With a 2 s minimum and a 1.5 s gap, the shortest span that splits is 2 + 1.5 + 2 = 5.5 s. Jolts
// at samples 4 and 5 end at 3.0, so the second piece moves to 2.0 + 1.5 = 3.5. A jolt at sample 6
// would start the second piece at 4.5, leaving only 1.5 s.
TEST_F(Refinar, PartirEnElTiron) {
  struct Caso {
    const char* nombre;
    double dur;
    std::vector<std::size_t> tirones;
    std::optional<std::vector<Span>> esperado;
  };
  const std::vector<Caso> casos = {
      {"justo el largo de dos planos y el hueco", 5.5, {4, 5, 6}, std::vector<Span>{{0.0, 2.0}, {3.5, 5.5}}},
      {"un poco más corto", 5.49, {4, 5, 6}, std::nullopt},
      {"hueco corto: el segundo se corre", 6.0, {4, 5}, std::vector<Span>{{0.0, 2.0}, {3.5, 6.0}}},
      {"corrido queda corto y se cae", 6.0, {6}, std::nullopt},
      {"sin tirón", 6.0, {}, std::nullopt},
  };
  for (const auto& c : casos) {
    perfiles().poner("a.mp4", 0, c.dur, con_tirones(c.dur, c.tirones));
    EXPECT_EQ(_split_jerks(S(), "a.mp4", seg(0, c.dur), 2.0), c.esperado) << c.nombre;
  }
  perfiles().poner("a.mp4", 0, 9, {{"sample_step", 0.5}, {"shake_curve", {1, 50, 1}}});
  EXPECT_EQ(_split_jerks(S(), "a.mp4", seg(0, 9), 2.0), std::nullopt);
}

TEST_F(Refinar, CrecerMientrasLoAgregadoEstaLimpio) {
  gate_por_marca();
  // Clean material everywhere except what lies before second 10 of file "a".
  S().window_profile = [](const std::string& vf, double a, double b) -> PerfilPtr {
    // The fake judges a window by its end: the piece before 10 fails only if it is measured on its
    // own, since a window over the whole grown span would end after 10 and pass.
    if (vf == "a" && b <= 10.0) return std::make_shared<const Json>(Json{{"shake", 30.0}, {"falla", "movimiento brusco"}});
    return std::make_shared<const Json>(Json{{"shake", 1.0}});
  };
  struct Caso {
    const char* nombre;
    std::string vf;
    Json seg;
    double lo, hi;
    std::optional<Span> esperado;
  };
  // With clean room up to 20, a moment of 3 s still stops at 4 s. A 24 s shot grows to 25.5, one
  // of 25 s no longer grows, and 0.25 s free on each side is too little to add.
  const std::vector<Caso> casos = {
      {"momento", "b", {{"start", 10.0}, {"end", 13.0}, {"momento", true}}, 5, 20, Span{10.0, 14.0}},
      {"plano largo", "b", seg(0, 24), 0, 40, Span{0.0, 25.5}},
      {"ya en el tope", "b", seg(0, 25), 0, 40, std::nullopt},
      {"poco lugar a los dos lados", "b", seg(10, 12), 9.75, 12.25, std::nullopt},
      {"sucio antes, limpio después", "a", seg(10, 12), 5, 14, Span{10.0, 14.0}},
  };
  for (const auto& c : casos) EXPECT_EQ(_extend_useful(S(), c.vf, c.seg, c.lo, c.hi), c.esperado) << c.nombre;
}

TEST_F(Refinar, RescateProbandoLosLargosEnOrden) {
  gate_por_marca();
  std::vector<double> largos;
  S().window_profile = [&](const std::string&, double a, double b) -> PerfilPtr {
    // Rounded to the millisecond because (10 + 2.05) - 10 is not exactly 2.05 in floating point
    // and the lists are compared with ==.
    largos.push_back(std::round((b - a) * 1000) / 1000);
    return std::make_shared<const Json>(Json{{"shake", 30.0}, {"falla", "movimiento brusco"}});
  };
  struct Caso {
    double dur, lo, hi;
    std::vector<double> pedidos;
  };
  // For 4 s in a 20 s range: the whole range, the same length, the range again, then 3.0 (three
  // quarters), 2.4 (six tenths) and the 2.0 minimum. From 2.5 s, three quarters would be 1.875, so
  // only 2.0 is left; from 2.05 s nothing shorter is tried.
  const std::vector<Caso> casos = {
      {4.0, 0, 20, {20, 4.0, 20, 3.0, 2.4, 2.0}},
      {2.5, 0, 20, {20, 2.5, 20, 2.0}},
      {2.05, 0, 20, {20, 2.05, 20}},
      {4.0, 0, 4.2, {4.2, 3.0, 2.4, 2.0}},  // no room for the same length
      {4.0, 0, 1.9, {}},                     // range not longer than the minimum
  };
  for (const auto& c : casos) {
    largos.clear();
    EXPECT_EQ(_rewindow(S(), "a", seg(10, 10 + c.dur), 2.0, c.lo, c.hi), std::nullopt);
    EXPECT_EQ(largos, c.pedidos) << c.dur << " " << c.hi;
  }
}

TEST_F(Refinar, RescateLaxoSoloConUnaPersonaDestacada) {
  gate_por_marca();
  // Every window fails on camera movement only; a range of 4.2 s leaves no room for the same
  // length, so only the shortened windows are tried.
  S().window_profile = [](const std::string&, double, double) -> PerfilPtr {
    return std::make_shared<const Json>(Json{{"shake", 30.0}, {"falla", "movimiento brusco"}, {"solo_movimiento", true}});
  };
  double centro = 0.5;
  S().person_boxes = [&](const std::string&, double) {
    quibrano::CajasPersonas p;
    p.cajas = {{{(centro - 0.2), 0.0, (centro + 0.2), 1.0}}};
    return p;
  };
  const Json s = seg(10, 14);
  const auto r = _rewindow(S(), "a", s, 2.0, 10, 14.2, true);
  ASSERT_TRUE(r);
  // The flag marks a window accepted although it still fails on camera movement; its length is the
  // first shortened one, 0.75 * 4 = 3.0.
  EXPECT_TRUE(r->second);
  EXPECT_NEAR(r->first.second - r->first.first, 3.0, 1e-9);
  EXPECT_EQ(_rewindow(S(), "a", s, 2.0, 10, 14.2, false), std::nullopt);
  centro = 0.8;  // off-centre: prominence 1 - 0.3 / 0.35, about 0.14
  EXPECT_EQ(_rewindow(S(), "a", s, 2.0, 10, 14.2, true), std::nullopt);
}

TEST_F(Refinar, RescateQuePasaTodoNoEsLaxo) {
  gate_por_marca();
  S().window_profile = [](const std::string&, double a, double b) -> PerfilPtr {
    // Separates the 4.2 s range, which fails, from the 3.0 s window, which passes outright and so
    // comes back with the flag false.
    if (b - a > 3.5) return std::make_shared<const Json>(Json{{"shake", 30.0}, {"falla", "plano de transición (la cámara viaja)"}});
    return std::make_shared<const Json>(Json{{"shake", 1.0}});
  };
  const auto r = _rewindow(S(), "a", seg(10, 14), 2.0, 10, 14.2, false);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->second);
}

TEST(Personas, Instantes) {
  const std::vector<double> cinco = {10.2, 12.5, 15.0, 17.5, 19.7};
  const std::vector<double> tres = {10.2, 15.0, 19.7};
  const auto t = _tiempos_persona({{"start", 10.0}, {"end", 20.0}});
  // The expected list follows the table's setting, five instants or three; in both the first is
  // 0.2 s after the start and the last 0.3 s before the end.
  EXPECT_EQ(t, herramientas::verdadero(config::CRITERIO()["personas"]) ? cinco : tres);
  // In a span of 0.1 s the last instant would fall at 5.1 - 0.3 = 4.8, so it is held at the start;
  // the first stays at 5.0 + 0.2 = 5.2.
  const auto c = _tiempos_persona({{"start", 5.0}, {"end", 5.1}});
  EXPECT_DOUBLE_EQ(c.front(), 5.2);
  EXPECT_DOUBLE_EQ(c.back(), 5.0);
}

TEST_F(Refinar, ProminenciaEsLaMejorNoLaMedia) {
  int llamada = 0;
  S().person_boxes = [&](const std::string&, double) -> quibrano::CajasPersonas {
    ++llamada;
    // A frame that cannot be read is passed over; the instants after it still count.
    if (llamada == 1) throw std::runtime_error("no abre");
    quibrano::CajasPersonas p;
    p.alto = p.ancho = 100;
    // Centred boxes covering 4 % and 7 % of the frame: scores 0.4 and 0.7.
    if (llamada == 2) p.cajas = {{{40, 0, 60, 20}}};
    if (llamada == 3) p.cajas = {{{40, 0, 60, 35}}};
    return p;
  };
  EXPECT_NEAR(_person_prominence(S(), "a", {{"start", 10.0}, {"end", 20.0}}), 0.7, 1e-9);
  S().person_boxes = [](const std::string&, double) { return quibrano::CajasPersonas{}; };
  EXPECT_EQ(_person_prominence(S(), "a", {{"start", 10.0}, {"end", 20.0}}), 0.0);
}

}  // namespace
}  // namespace tramonte
