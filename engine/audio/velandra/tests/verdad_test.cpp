// Known truth: recordings made by sox from one speech source with a known delay and drift.
#include <gtest/gtest.h>

#include "fixturas.h"
#include "velandra/clip.h"
#include "velandra/sincronia.h"

namespace velandra {
namespace {

using herramientas::Json;

// 2.3 s and 7 samples at 48 kHz (2⅓ samples at 16 kHz).
constexpr long long kRetraso48 = 110407;
constexpr double kRetraso = static_cast<double>(kRetraso48) / 48000.0;
constexpr double kOff0 = 2.0;  // the coarse anchoring is 0.3 s early

prueba::Pista camara(double segundos) {
  prueba::Pista p;
  p.segundos = segundos;
  p.ruido = 1;
  return p;
}

prueba::Pista grabadora(double segundos, double velocidad = 1.0) {
  prueba::Pista p;
  p.segundos = segundos;
  p.retraso_muestras = kRetraso48;
  p.velocidad = velocidad;
  p.ganancia_db = -6.0;
  p.ruido = 2;
  return p;
}

TEST(Verdad, DiezMinutosDeVozConRetrasoFinoDentroDeMediaMuestra) {
  const Muestras cam = prueba::leer(prueba::pista(camara(600.0)));
  const Muestras pro = prueba::leer(prueba::pista(grabadora(600.0)));
  const Json r = sincronizar(cam, pro, kOff0);
  ASSERT_EQ(r["estado"], "fino") << r.dump();
  EXPECT_NEAR(r["desfase_s"].get<double>(), kRetraso - kOff0, 0.5 / FS) << r.dump();
  EXPECT_NEAR(r["deriva_ppm"].get<double>(), 0.0, 0.3) << r.dump();

  // The voice envelope over a 180 s take, cut with 0.5 s of margin on each side. Its peak is
  // refined by a parabola on a 1 ms grid; on this recording the peak is sharp at that grid and the
  // refinement gives about half of the 0.146 ms fraction (76 µs short), the same at every take.
  const double s0 = 200.0;
  const Vista a = Vista(cam).subspan(static_cast<std::size_t>(s0 * FS), 180 * FS);
  const auto j0 = static_cast<std::size_t>((kOff0 + 0.3 + s0 - MARGEN_TOMA_S) * FS);
  const Vista b = Vista(pro).subspan(j0, 181 * FS);
  const double esperado = s0 + kRetraso - static_cast<double>(j0) / FS;
  EXPECT_NEAR(retardo_por_envolvente(a, b, FS, 2 * MARGEN_TOMA_S), esperado, 100e-6);
}

TEST(Verdad, DerivaDeCuarentaPpm) {
  const double velocidad = 1.0 / 1.00004;  // the recorder's content at t plays at t × 1.00004
  const Muestras cam = prueba::leer(prueba::pista(camara(600.0)));
  const Muestras pro = prueba::leer(prueba::pista(grabadora(600.0, velocidad)));
  const Json r = sincronizar(cam, pro, kOff0);
  ASSERT_EQ(r["estado"], "fino") << r.dump();
  const double deriva = 1.0 / velocidad - 1.0;
  EXPECT_NEAR(r["deriva_ppm"].get<double>(), deriva * 1e6, 0.3) << r.dump();
  // Each window's delay is attributed to its start: the line sits half a window of drift later.
  EXPECT_NEAR(r["desfase_s"].get<double>(), kRetraso - kOff0 + deriva * VENTANA_S / 2.0, 1.0 / FS) << r.dump();
}

// A 90 s clip and a recorder 3 s later that lost (or repeated) 1.5 s at clip second 47.3.
Json clip_con_salto(double largo) {
  prueba::Pista c = camara(90.0);
  c.semilla = 2;
  prueba::Pista g = grabadora(90.0);
  g.semilla = 2;
  g.retraso_muestras = 3 * 48000;
  g.corte_desde = 47.3;
  g.corte_largo = largo;
  const Muestras cam = prueba::leer(prueba::pista(c)), pro = prueba::leer(prueba::pista(g));
  return medir_clip(cam, pro, 3.2);
}

TEST(Verdad, AudioPerdidoDentroDelClip) {
  const Json r = clip_con_salto(1.5);
  ASSERT_TRUE(r.contains("tramos")) << r.dump();
  const Json& t = r["tramos"];
  ASSERT_EQ(t.size(), 2u) << r.dump();
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(t[0][0], 0.0);
  EXPECT_NEAR(t[0][1].get<double>(), 47.3, 0.1) << r.dump();
  EXPECT_NEAR(t[1][0].get<double>() - t[0][1].get<double>(), 1.5, 0.0011) << r.dump();
  EXPECT_EQ(t[1][1], 90.0);
  EXPECT_NEAR(t[0][2].get<double>(), 3.0, 0.001);
  EXPECT_NEAR(t[1][2].get<double>(), 1.5, 0.001);
  EXPECT_EQ(r["pos_s"], t[0][2]);
  EXPECT_FALSE(r.contains("sospecha"));
}

TEST(Verdad, AudioRepetidoDentroDelClip) {
  const Json r = clip_con_salto(-1.5);
  ASSERT_TRUE(r.contains("tramos")) << r.dump();
  const Json& t = r["tramos"];
  ASSERT_EQ(t.size(), 2u) << r.dump();
  EXPECT_EQ(t[1][0], t[0][1]) << r.dump();
  // Clip seconds 45.8 … 47.3 sound at both places; the boundary lies among them.
  EXPECT_GE(t[0][1].get<double>(), 45.7) << r.dump();
  EXPECT_LE(t[0][1].get<double>(), 47.4) << r.dump();
  EXPECT_NEAR(t[1][2].get<double>(), 4.5, 0.001);
}

}  // namespace
}  // namespace velandra
