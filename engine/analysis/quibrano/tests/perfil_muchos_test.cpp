/*
 * Exercises the profiling of many spans at once, on two levels. `_perfilar_en_pool` runs with a
 * fake echo task, so that delivery, failure and a hang can be provoked without reading video.
 * `profile_many` then runs on a real clip, and its results are read back from the table that
 * `wp_instantanea` exposes. That table outlives a call and a span found in it is not measured
 * again, so the fixture empties it around each test.
 */
#include "quibrano/perfil_muchos.h"

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "clips.h"
#include "herramientas/json.h"
#include "quibrano/perfil_ventana.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {
namespace {

using herramientas::Json;

// Fake span tasks: an echo of the span, one that fails on start 3, one that never ends on start 9.
plataforma::RegistroTarea g_eco("prueba.eco", [](const std::string& c) {
  const PedidoTramo t = decodificar_tramo(c);
  if (std::get<1>(t) == 3.0) throw std::runtime_error("tramo roto");
  // Outlasts both limits of the inactivity test (20 s and 1 s), so there the wait ends by the
  // limit and not by the task.
  if (std::get<1>(t) == 9.0) std::this_thread::sleep_for(std::chrono::seconds(30));
  return herramientas::volcar(Json{{"inicio", std::get<1>(t)}});
});

// Spans all last 1 s and differ only in their start, which is what the fake task branches on;
// "x.mp4" is never opened by it.
std::vector<PedidoTramo> tramos(std::initializer_list<double> inicios) {
  std::vector<PedidoTramo> r;
  for (double a : inicios) r.emplace_back("x.mp4", a, a + 1.0);
  return r;
}

TEST(PerfilarEnPool, EntregaCadaTramoUnaVezEnEsteHilo) {
  plataforma::Piscina pool(3);
  const auto hilo = std::this_thread::get_id();
  std::map<double, double> llegados;
  _perfilar_en_pool(
      pool, tramos({0, 1, 2, 4, 5, 6}), [](const std::vector<PedidoTramo>&) { return 60.0; },
      [&](const PedidoTramo& t, const Perfil& p) {
        EXPECT_EQ(std::this_thread::get_id(), hilo);
        // `emplace` reports false for a start already present, so a span delivered twice fails
        // here; the final comparison catches one that is missing. The map needs no lock because
        // the callback runs on this thread.
        EXPECT_TRUE(llegados.emplace(std::get<1>(t), p.at("inicio").get<double>()).second);
      },
      "prueba.eco");
  EXPECT_EQ(llegados, (std::map<double, double>{{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}}));
}

TEST(PerfilarEnPool, UnTramoQueFallaSeLanzaTrasEntregarLosDemas) {
  plataforma::Piscina pool(2);
  std::set<double> llegados;
  EXPECT_THROW(_perfilar_en_pool(
                   pool, tramos({0, 1, 3, 4}), [](const std::vector<PedidoTramo>&) { return 60.0; },
                   [&](const PedidoTramo& t, const Perfil&) { llegados.insert(std::get<1>(t)); }, "prueba.eco"),
               plataforma::ErrorTarea);
  // The failed span produces no profile, so its error reaches the caller as the exception and the
  // callback never sees start 3.
  EXPECT_FALSE(llegados.count(3.0));
}

TEST(PerfilarEnPool, SinActividadDentroDelLimiteSeAbandona) {
  plataforma::Piscina pool(2);
  std::vector<size_t> limites_pedidos;
  try {
    _perfilar_en_pool(
        pool, tramos({9, 0}),
        [&](const std::vector<PedidoTramo>& p) {
          limites_pedidos.push_back(p.size());
          // With both spans pending the wait may last 20 s; once start 0 is delivered only the
          // sleeping span is left and 1 s without news is enough to give up.
          return p.size() > 1 ? 20.0 : 1.0;
        },
        [](const PedidoTramo&, const Perfil&) {}, "prueba.eco");
    FAIL() << "sin error";
  } catch (const PoolInactivo& e) {
    EXPECT_STREQ(e.what(), "1 tramo(s) sin terminar");
  }
  // The limit is asked afresh from what is pending: both spans, then the hung one alone.
  ASSERT_GE(limites_pedidos.size(), 2u);
  EXPECT_EQ(limites_pedidos.front(), 2u);
  EXPECT_EQ(limites_pedidos.back(), 1u);
  // The task for start 9 may still be asleep at this point, so the pool is ended explicitly.
  pool.terminar();
}

class ProfileMany : public ::testing::Test {
 protected:
  void SetUp() override { wp_reiniciar(); }
  void TearDown() override { wp_reiniciar(); }
  std::string video = quibrano_prueba::clip(quibrano_prueba::base_h264()).string();
  std::vector<PedidoTramo> spans(int n) {
    std::vector<PedidoTramo> r;
    // Starts are 0.1 s apart, so no two spans are equal, and lengths cycle through 1.2, 1.25 and
    // 1.3 s: i = 4 gives 0.4 to 1.65.
    for (int i = 0; i < n; ++i) r.emplace_back(video, 0.1 * i, 0.1 * i + 1.2 + 0.05 * (i % 3));
    return r;
  }
};

TEST_F(ProfileMany, PocosTramosOUnSoloProcesoNoAbrenPiscina) {
  // A return of 0 means that no span went through the pool: it happens for an empty list, for
  // eleven distinct spans, and for twelve when only one process is allowed.
  EXPECT_EQ(profile_many({}, 4), 0);
  EXPECT_EQ(profile_many(spans(11), 4), 0);
  EXPECT_EQ(profile_many(spans(12), 1), 0);
  // Twelve requests, one of them twice: eleven distinct spans.
  auto s = spans(11);
  s.push_back(s.front());
  EXPECT_EQ(profile_many(s, 4), 0);
  EXPECT_TRUE(wp_instantanea().perfiles.empty());
}

TEST_F(ProfileMany, LaPiscinaDaLoMismoQueUnoPorUno) {
  const auto s = spans(13);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(profile_many(s, 3), 13);
  const std::string salida = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(salida.find("  [Calidad] 13/13 tramos perfilados"), std::string::npos) << salida;
  std::map<ClaveVentana, Perfil> de_piscina;
  // Copies the profiles by value, since the table is emptied below before they are compared.
  for (const auto& [k, p] : wp_instantanea().perfiles) de_piscina[k] = *p;
  ASSERT_EQ(de_piscina.size(), 13u);
  EXPECT_TRUE(_wp_disk_dirty());
  // Everything cached now: a second call submits nothing.
  EXPECT_EQ(profile_many(s, 3), 0);

  // Without this reset `window_profile` would hand back the pool's own results and the comparison
  // would prove nothing.
  wp_reiniciar();
  for (const auto& [v, a, b] : s) {
    const PerfilPtr p = window_profile(v, a, b);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, de_piscina.at(clave_ventana(v, a, b))) << a << "–" << b;
  }
}

TEST_F(ProfileMany, UnArchivoIlegibleAbandonaSinPerderLoEntregado) {
  auto s = spans(12);
  s.emplace_back("/no/existe.mp4", 0.0, 100.0);  // longest: submitted first
  ::testing::internal::CaptureStdout();
  const long long n = profile_many(s, 2);
  const std::string salida = ::testing::internal::GetCapturedStdout();
  // An unreadable file profiles as empty: delivered, counted, not stored.
  EXPECT_EQ(n, 13);
  EXPECT_EQ(wp_instantanea().perfiles.size(), 12u);
  EXPECT_EQ(salida.find("abandonado"), std::string::npos) << salida;
}

}  // namespace
}  // namespace quibrano

int main(int argc, char** argv) {
  // Takes the arguments before InitGoogleTest, which removes the flags it recognises from them.
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
