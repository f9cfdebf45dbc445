// The window picker on profiles with known dirt, and the drone spans from the movement samples.
#include <gtest/gtest.h>

#include "tramonte/refine.h"

namespace tramonte {
namespace {

// A profile of `n` sample pairs every 0.5 s with the given shake per pair (6.0 is dirt 1.0).
Json perfil(const std::vector<double>& shake) {
  return {{"sample_step", 0.5}, {"motion", std::vector<double>(shake.size(), 0.1)},
          {"zoom", std::vector<double>(shake.size(), 0.0)}, {"shake_curve", shake}};
}

// Returns the same profile whatever span is asked for; the lambda holds its own copy of p, which
// must outlive this call.
Ensamblado con_perfil(const Json& p) {
  Ensamblado e = ensamblado_por_defecto();
  e.window_profile = [p](const std::string&, double, double) { return std::make_shared<const Json>(p); };
  return e;
}

TEST(Picker, WindowModeByDirt) {
  struct Caso {
    const char* que;
    std::vector<double> shake;  // 20 pairs over [0, 10]
    double dur;
    bool da_ventana;
  };
  std::vector<double> limite(20, 0.0), sucio(20, 0.0), parejo(20, 12.0);
  // Six pairs of 0.5 s dirty the first 3 s: at 6.0 that is dirt 1.0 and the first window is kept,
  // at 12.0 the picker looks for another.
  for (int i = 0; i < 6; ++i) limite[i] = 6.0, sucio[i] = 12.0;
  const std::vector<Caso> casos = {
      {"first window at dirt 1.0 is clean", limite, 3.0, false},
      {"a cleaner window later", sucio, 3.0, true},
      {"no window cleaner than the first", parejo, 3.0, false},
      {"span shorter than the window", parejo, 12.0, false},
  };
  for (const Caso& c : casos) {
    const Ensamblado e = con_perfil(perfil(c.shake));
    const auto r = _window_picker("/v.mp4", e)(0.0, 10.0, c.dur);
    EXPECT_EQ(r.has_value(), c.da_ventana) << c.que;
    if (r) {
      ASSERT_EQ(r->size(), 1u);
      // The dirty pairs cover 0 to 3, so a window clear of them starts at 3.0 or later.
      EXPECT_GE((*r)[0].first, 3.0) << c.que;
      EXPECT_DOUBLE_EQ((*r)[0].second - (*r)[0].first, c.dur);
    }
  }
}

TEST(Picker, UnmeasurableSpansTrimAndRuns) {
  const Ensamblado vacio = con_perfil(Json::object());
  EXPECT_FALSE(_window_picker("/v.mp4", vacio)(0.0, 10.0, 2.0, ModoPick::tramos));
  EXPECT_FALSE(_window_picker("/v.mp4", vacio)(0.0, 10.0, 2.0));
  std::vector<double> puntas(20, 0.0);
  // Two dirty pairs at the front and one at the back leave 2 * 0.5 = 1.0 to 10 - 0.5 = 9.5.
  puntas[0] = puntas[1] = puntas[19] = 30.0;
  const Ensamblado e = con_perfil(perfil(puntas));
  const auto sin_dur = _window_picker("/v.mp4", e)(0.0, 10.0, std::nullopt);
  const auto recorte = _window_picker("/v.mp4", e)(0.0, 10.0, 3.0, ModoPick::recorte);
  ASSERT_TRUE(sin_dur && recorte);
  // Asking for no length is the same as asking for a trim, and the 3.0 given with the trim does
  // not shorten its 8.5 s result.
  EXPECT_EQ(*sin_dur, *recorte);
  EXPECT_EQ((*recorte)[0], (quibrano::Tramo{1.0, 9.5}));
  // The segment builder's form: absent is an empty list.
  EXPECT_TRUE(selector(_window_picker("/v.mp4", vacio))(0.0, 10.0, 2.0, trimming::ModoVentana::tramos).empty());
}

TEST(Drone, SpansFromTheSceneRange) {
  Ensamblado e = ensamblado_por_defecto();
  std::vector<std::pair<double, double>> pedidos;
  e.muestras_drone = [&](const std::string&, double a, double b) {
    pedidos.emplace_back(a, b);
    MuestrasDrone m;
    m.t0 = a;
    // Nothing is sampled for an empty range; 2 to 8 gives 12 samples.
    if (b > a) m.muestras.assign(static_cast<std::size_t>((b - a) / 0.5), {4.0, 0.0, 0.0});
    return m;
  };
  const auto t = _tramos_drone("/d.mp4", Json{{"start_time", 2.0}, {"end_time", 8.0}}, e);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_DOUBLE_EQ(t[0].first, 2.0);
  EXPECT_TRUE(_tramos_drone("/d.mp4", Json{{"start_time", 2.0}}, e).empty());
  // A missing end falls back to the start, so the range asked for is empty; with neither bound it
  // is 0 to 0.
  EXPECT_EQ(pedidos.back(), (std::pair<double, double>{2.0, 2.0}));
  _tramos_drone("/d.mp4", Json::object(), e);
  EXPECT_EQ(pedidos.back(), (std::pair<double, double>{0.0, 0.0}));
}

}  // namespace
}  // namespace tramonte
