// A camera pair's windows measured side by side give the correction measured one after another.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "plataforma/interrupcion.h"
#include "relojes/relojes.h"

namespace {

using herramientas::Json;

// The coarse offset is fixed at `offset` and timestamps are reported reliable for any input, so a
// difference between two runs can come only from the measurer and the number of threads.
relojes::Audio audio_con_grueso(double offset) {
  relojes::Audio a;
  a.desfase_evento = [offset](std::span<const float>, double, std::span<const float>, double, std::optional<double>) {
    return Json({{"offset", offset}, {"ok", true}, {"motivo", ""}});
  };
  a.check_timestamp_reliability = [](const Json&) { return Json({{"reliable", true}}); };
  return a;
}

// A measurer whose answer depends only on its window (some windows give nothing), slow enough
// that windows run at once overlap, counting how many run at the same time.
struct Medidor {
  std::atomic<int> ahora{0}, maximo{0}, llamadas{0}, hilos_a_la_vez{0}, hilos_maximo{0}, hilos_de_una{0};
  relojes::Medir medir() {
    return [this](const std::string&, double, const std::string& tp, double t0, double, double desde, int hilos) {
      hilos_de_una = hilos;
      // The atomic `+=` yields the new total, so h already counts this window's own threads along
      // with those of the windows running beside it.
      const int h = hilos_a_la_vez += hilos;
      int hm = hilos_maximo.load();
      // Raises the maximum without a lock. A failed exchange reloads hm with the stored value, so
      // the loop ends either by writing h or on finding a maximum at least as high.
      while (h > hm && !hilos_maximo.compare_exchange_weak(hm, h)) {
      }
      const int n = ++ahora;
      int m = maximo.load();
      while (n > m && !maximo.compare_exchange_weak(m, n)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --ahora;
      hilos_a_la_vez -= hilos;
      ++llamadas;
      // The answer follows from the window's start and clip, not from the order of the calls. For
      // desde 7, c1 gives k = 7 and 0.1 with "gcc"; c2 gives k = 12 and 0.1 + 0.005 + 0.002 =
      // 0.107 with "envolvente".
      const long long k = std::llround(desde) + (tp == "c2" ? 5 : 0);
      // Starts such as 2, 5 or 8 in c1 measure nothing, so the comparison also covers windows that
      // come back empty.
      if (k % 3 == 2) return relojes::Medicion{};
      return relojes::Medicion{0.1 + 0.001 * static_cast<double>(k % 7) + (tp == "c2" ? 0.002 : 0.0) + t0 * 0.0,
                               k % 2 ? "gcc" : "envolvente", 0.7};
    };
  }
};

TEST(VentanasEnParalelo, MismaCorreccionQueUnaTrasOtra) {
  const relojes::Clips ref = {{"r1", 1000, 1800, Json::object()}, {"r2", 3000, 1800, Json::object()}};
  const relojes::Clips cam = {{"c1", 1000, 1800, Json::object()}, {"c2", 3000, 1800, Json::object()}};
  const auto env = [](const relojes::Horas&) { return relojes::EnvolventeDia{}; };
  const relojes::Audio a = audio_con_grueso(12.34);
  const auto ventanas = relojes::_ventanas(ref, cam, 12.34);
  ASSERT_GT(ventanas.size(), 3u);
  // Each run has its own counters, so the maximum reached by one cannot show up in the other.
  Medidor uno, varios;
  const Json r1 = relojes::_sincronizar_una(a, uno.medir(), ref, cam, {}, true, env, 1);
  const Json r8 = relojes::_sincronizar_una(a, varios.medir(), ref, cam, {}, true, env, 8);
  // Comparing the serialized text makes a change in any field or digit fail, including one that
  // comes from windows finishing in another order.
  EXPECT_EQ(r8.dump(), r1.dump());
  EXPECT_EQ(r1["mediciones"], 3);
  EXPECT_EQ(uno.maximo.load(), 1);
  EXPECT_GT(varios.maximo.load(), 1);
  // Equal call counts show that running at once neither skips a window nor measures one twice.
  EXPECT_EQ(varios.llamadas.load(), uno.llamadas.load());
  // The windows share the threads: never more at once than the pair was given.
  EXPECT_EQ(uno.hilos_maximo.load(), 1);
  EXPECT_LE(varios.hilos_maximo.load(), 8);
}

// A pair with one window hands that window every thread; with more windows than threads each
// window runs on one.
TEST(VentanasEnParalelo, UnaVentanaSolaTieneTodosLosHilos) {
  const relojes::Clips ref = {{"r1", 1000, 70, Json::object()}};
  const relojes::Clips cam = {{"c1", 1000, 70, Json::object()}};
  const auto env = [](const relojes::Horas&) { return relojes::EnvolventeDia{}; };
  const relojes::Audio a = audio_con_grueso(0.0);
  // The thread count checked below means something only if these short clips really give a single
  // window.
  ASSERT_EQ(relojes::_ventanas(ref, cam, 0.0).size(), 1u);
  Medidor sola;
  relojes::_sincronizar_una(a, sola.medir(), ref, cam, {}, true, env, 8);
  EXPECT_EQ(sola.hilos_de_una.load(), 8);

  const relojes::Clips ref6 = {{"r1", 1000, 1800, Json::object()}, {"r2", 3000, 1800, Json::object()}};
  const relojes::Clips cam6 = {{"c1", 1000, 1800, Json::object()}, {"c2", 3000, 1800, Json::object()}};
  ASSERT_GT(relojes::_ventanas(ref6, cam6, 0.0).size(), 2u);
  Medidor muchas;
  relojes::_sincronizar_una(a, muchas.medir(), ref6, cam6, {}, true, env, 2);
  // This field keeps the value of whichever call wrote it last, so it samples one window; the
  // maximum below covers all of them together.
  EXPECT_EQ(muchas.hilos_de_una.load(), 1);
  EXPECT_LE(muchas.hilos_maximo.load(), 2);
}

TEST(VentanasEnParalelo, UnaPausaDentroDeUnaVentanaPasaCuandoTodasTerminan) {
  const relojes::Clips ref = {{"r1", 1000, 1800, Json::object()}, {"r2", 3000, 1800, Json::object()}};
  const relojes::Clips cam = {{"c1", 1000, 1800, Json::object()}, {"c2", 3000, 1800, Json::object()}};
  std::atomic<int> corriendo{0};
  const relojes::Medir medir = [&](const std::string&, double, const std::string&, double, double, double desde, int) {
    ++corriendo;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    --corriendo;
    // Throws only after the count has gone down, so a failed window does not look as if it were
    // still running. Windows with desde at 0 or below return normally, which mixes both endings.
    if (desde > 0) throw plataforma::Interrupcion(2);
    return relojes::Medicion{};
  };
  EXPECT_THROW(relojes::_sincronizar_una(audio_con_grueso(0.0), medir, ref, cam, {}, true,
                                         [](const relojes::Horas&) { return relojes::EnvolventeDia{}; }, 4),
               plataforma::Interrupcion);
  // The lambda holds this local by reference, so a window still running after the throw would show
  // here as a count above zero and could later touch a dead variable.
  EXPECT_EQ(corriendo.load(), 0);
}

}  // namespace
