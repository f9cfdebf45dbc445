/*
 * Checks the steps that align a camera clip with a recorder: delays measured in windows along the
 * clip, a robust line through them, and a verdict with its reasons. The window tests use noise and
 * an exact copy of it, so the true delay is 0. The verdict tests build Ventanas by hand, with one
 * entry per window in three parallel vectors, so that a single threshold can be met or missed. Key
 * order and message texts are compared literally, so a change to either shows up here.
 */
#include "velandra/sincronia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace velandra {
namespace {

using herramientas::Json;

// Returns the keys in iteration order, so comparing the result also fixes their order in the
// output.
std::vector<std::string> claves(const Json& j) {
  std::vector<std::string> k;
  for (const auto& [c, v] : j.items()) k.push_back(c);
  return k;
}

Muestras ruido(std::size_t n, unsigned semilla) {
  std::mt19937 g(semilla);
  std::normal_distribution<float> d(0.0f, 0.2f);
  Muestras x(n);
  for (float& v : x) v = d(g);
  return x;
}

// The recorder: `antes` seconds of silence, the camera audio, `despues` seconds of silence.
Muestras grabadora(const Muestras& cam, double antes, double despues) {
  Muestras p(static_cast<std::size_t>(antes * FS), 0.0f);
  p.insert(p.end(), cam.begin(), cam.end());
  p.resize(p.size() + static_cast<std::size_t>(despues * FS), 0.0f);
  return p;
}

TEST(RectaRobusta, SinRectaPosible) {
  // Two points are too few, and three points at the same time give no slope.
  EXPECT_FALSE(recta_robusta({0, 1}, {0, 0}));
  EXPECT_FALSE(recta_robusta({5, 5, 5}, {0, 1, 2}));
}

TEST(RectaRobusta, PuntosSobreUnaRectaYUnoLejos) {
  std::vector<double> t, d;
  for (int i = 0; i < 10; ++i) t.push_back(10.0 * i), d.push_back(0.25 + 0.0001 * 10.0 * i);
  const auto r = recta_robusta(t, d);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->desfase, 0.25, 1e-12);
  EXPECT_NEAR(r->deriva, 0.0001, 1e-14);
  EXPECT_EQ(std::count(r->inliers.begin(), r->inliers.end(), true), 10);
  EXPECT_NEAR(*r->residuo_rms, 0.0, 1e-12);
  // One point 5 s off does not move the medians that give the first line. It is then left out of
  // the inliers, so the final fit gives the old line again.
  d[4] += 5.0;
  const auto s = recta_robusta(t, d);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->inliers[4]);
  EXPECT_EQ(std::count(s->inliers.begin(), s->inliers.end(), true), 9);
  EXPECT_NEAR(s->desfase, 0.25, 1e-12);
  EXPECT_NEAR(s->deriva, 0.0001, 1e-14);
}

TEST(RectaRobusta, SinInliersNoHayResiduoYLaDistanciaExactaEntra) {
  // Theil-Sen slope 5/12, offset −1/8: every point lies ≥ 1/8 from it.
  const auto r = recta_robusta({0, 1, 2, 3}, {0, 0, 1, 1}, 0.1);
  ASSERT_TRUE(r);
  // The six pair slopes are 0, 0, 1/3, 1/2, 1/2 and 1, with median 5/12. The offsets left over are
  // -5/12, -1/4, 0 and 1/6, with median -1/8.
  EXPECT_DOUBLE_EQ(r->deriva, 5.0 / 12.0);
  EXPECT_DOUBLE_EQ(r->desfase, -0.125);
  EXPECT_EQ(std::count(r->inliers.begin(), r->inliers.end(), true), 0);
  EXPECT_FALSE(r->residuo_rms);
  // Two inliers only: the Theil-Sen line stands.
  const auto dos = recta_robusta({0, 1, 2, 3}, {0, 0, 1, 1}, 0.125);
  ASSERT_TRUE(dos);
  // The first and last points lie exactly 1/8 away and count as inliers. A new fit through just
  // these two would have slope 1/3, so 5/12 shows that none was made.
  EXPECT_DOUBLE_EQ(dos->deriva, 5.0 / 12.0);
  EXPECT_TRUE(dos->inliers[0]);
  EXPECT_TRUE(dos->inliers[3]);
  // A point exactly `tol` away is an inlier.
  const auto e = recta_robusta({0, 1, 2, 3, 4}, {0, 0, 0.25, 0, 0}, 0.25);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->inliers[2]);
}

TEST(MedirRetardos, DisposicionDeLasVentanas) {
  struct Caso {
    double clip, off0;
    std::vector<double> tiempos;
  };
  std::vector<double> cada10;
  for (int i = 0; i <= 100; i += 10) cada10.push_back(i);
  // The 120 s clip has 20 s windows every 10 s, the last at 100. The short clips get five evenly
  // spaced starts, the last one 10 s before the end: 20 of 30 and 2 of 12. With off0 = 2 the first
  // start is 3, second 5 of the recorder, and the steps go on from there; a start at 103 would
  // need 123 s of clip.
  const std::vector<Caso> casos = {
      {120.0, 30.0, cada10},
      {30.0, 10.0, {0, 5, 10, 15, 20}},
      {12.0, 10.0, {0, 0.5, 1, 1.5, 2}},
      {120.0, 2.0, {3, 13, 23, 33, 43, 53, 63, 73, 83, 93}},
  };
  for (const Caso& c : casos) {
    const Muestras cam = ruido(static_cast<std::size_t>(c.clip * FS), 11);
    const Muestras pro = grabadora(cam, c.off0, 30.0);
    const Ventanas v = medir_retardos(cam, pro, c.off0);
    ASSERT_EQ(v.tiempos.size(), c.tiempos.size()) << c.clip << " " << c.off0;
    for (std::size_t i = 0; i < v.tiempos.size(); ++i) {
      EXPECT_NEAR(v.tiempos[i], c.tiempos[i], 1e-9) << c.clip << " " << i;
      // Delays are relative to off0, and the recorder holds the clip exactly there, so the result
      // is exactly 0.
      EXPECT_EQ(v.retardos[i], 0.0) << c.clip << " " << i;
      EXPECT_GT(v.nitideces[i], MIN_NITIDEZ);
    }
  }
}

TEST(MedirRetardos, SilencioNoCuentaYPasoNoPositivoSeRechaza) {
  Muestras cam = ruido(120 * FS, 12);
  std::fill(cam.begin() + 20 * FS, cam.begin() + 60 * FS, 0.0f);  // windows at 20, 30, 40 are silent
  const Ventanas v = medir_retardos(cam, grabadora(cam, 30.0, 30.0), 30.0);
  // Windows at 10 and 50 are half silent and still count.
  EXPECT_EQ(v.tiempos, (std::vector<double>{0, 10, 50, 60, 70, 80, 90, 100}));
  // A step of zero or less would never move the window towards the end of the clip.
  EXPECT_THROW(medir_retardos(cam, cam, 0.0, FS, 20.0, 0.0), std::invalid_argument);
  EXPECT_THROW(medir_retardos(cam, cam, 0.0, FS, 20.0, -1.0), std::invalid_argument);
  // A recorder too short for any window.
  EXPECT_TRUE(medir_retardos(cam, Muestras(5 * FS, 0.1f), 0.0).tiempos.empty());
}

// Windows at times 0, 10, …, each time twice, delays ±r around 0: the line is flat at 0 and every
// residual is ±r.
Ventanas pares(double r, int tiempos, double nitidez = 20.0) {
  Ventanas v;
  for (int i = 0; i < tiempos; ++i) {
    for (double s : {r, -r}) {
      v.tiempos.push_back(10.0 * i);
      v.retardos.push_back(s);
      v.nitideces.push_back(nitidez);
    }
  }
  return v;
}

// Ten windows at times 0 … 40 (each twice): six on the flat line at 0 and four at ±r, with r
// the largest value whose RMS residual does not exceed `residuo`; the spread (a median) is 0.
Ventanas con_residuo(double residuo) {
  auto armar = [](double r) {
    Ventanas v;
    // Six of the ten delays are 0 and four are ±r, so the RMS residual is r * sqrt(4 / 10). Turned
    // round, r = residuo * sqrt(2.5), about 0.0079 for 0.005.
    const double ys[] = {0.0, r, 0.0, r, 0.0};
    for (int i = 0; i < 5; ++i) {
      for (double s : {ys[i], -ys[i]}) {
        v.tiempos.push_back(10.0 * i);
        v.retardos.push_back(s);
        v.nitideces.push_back(30.0);
      }
    }
    return v;
  };
  // Starts a little too high on purpose. The loop then steps down one double at a time until
  // veredicto itself reports a residual within the limit, which settles the rounding.
  double r = residuo * std::sqrt(2.5) * (1 + 1e-12);
  while (veredicto(armar(r))["residuo_s"].get<double>() > residuo) r = std::nextafter(r, 0.0);
  return armar(r);
}

// Points without noise on a line. deriva is in seconds per second, so 200 ppm is passed as 200e-6.
Ventanas recta(int n, double desfase, double deriva, double nitidez = 20.0) {
  Ventanas v;
  for (int i = 0; i < n; ++i) {
    v.tiempos.push_back(10.0 * i);
    v.retardos.push_back(desfase + deriva * 10.0 * i);
    v.nitideces.push_back(nitidez);
  }
  return v;
}

TEST(Veredicto, SinMedir) {
  const Json cuatro = veredicto(recta(4, 0.1, 0.0));
  EXPECT_EQ(claves(cuatro), (std::vector<std::string>{"estado", "desfase_s", "deriva_ppm", "residuo_s", "ventanas",
                                                      "inliers", "dispersion_s", "motivo"}));
  EXPECT_EQ(cuatro["estado"], "sin_medir");
  EXPECT_EQ(cuatro["ventanas"], 4);
  EXPECT_EQ(cuatro["motivo"], "sólo 4 ventanas con voz, hacen falta 5");
  EXPECT_TRUE(cuatro["desfase_s"].is_null());

  // 7.9 is just below the sharpness threshold of 8. Raising two windows leaves two clear ones, too
  // few for a line, although the five windows pass the first count.
  Ventanas dos_claras = recta(5, 0.1, 0.0, 7.9);
  dos_claras.nitideces[0] = dos_claras.nitideces[3] = 30.0;
  EXPECT_EQ(veredicto(dos_claras)["motivo"], "no se pudo ajustar una recta");
  const Json nada = veredicto(recta(6, 0.1, 0.0, 7.9));
  EXPECT_EQ(nada["motivo"], "ninguna ventana tiene un pico de correlación: el audio no tiene voz en común con la cámara");
  // ventanas counts the measured windows, clear or not.
  EXPECT_EQ(nada["ventanas"], 6);
}

TEST(Veredicto, TresClarasSobreLaRectaSoloFallaLaCuenta) {
  Ventanas v = recta(5, 0.1, 0.0, 7.0);
  v.nitideces[1] = v.nitideces[2] = 30.0;
  v.nitideces[4] = 8.0;  // exactly the threshold: clear
  const Json r = veredicto(v);
  EXPECT_EQ(claves(r), (std::vector<std::string>{"desfase_s", "deriva_ppm", "residuo_s", "ventanas", "inliers", "de",
                                                 "dispersion_s", "estado", "motivo", "confirmable"}));
  EXPECT_EQ(r["estado"], "aproximado");
  // de counts the clear windows, here 1, 2 and 4, while the window count of five already passes.
  // The three lie on the line, so their number is the one thing that fails.
  EXPECT_EQ(r["de"], 3);
  EXPECT_EQ(r["inliers"], 3);
  EXPECT_EQ(r["motivo"], "sólo 3 ventanas con pico claro, hacen falta 5");
  EXPECT_EQ(r["confirmable"], false);
}

TEST(Veredicto, UmbralesQuePasan) {
  // Half of the clear windows on the line passes.
  Ventanas mitad = recta(10, 0.0, 0.0);
  // Five of the ten delays are 0 and the others lie far off, so exactly half fall on the flat
  // line. Other reasons may still be given, hence the search below for this one phrase.
  mitad.retardos = {0, 1, 0, -1, 0, 1, 0, -1, 0, 2};
  const Json m = veredicto(mitad);
  EXPECT_EQ(m["inliers"], 5);
  EXPECT_EQ(m["motivo"].get<std::string>().find("caen en la recta"), std::string::npos) << m.dump();

  const Json res = veredicto(con_residuo(0.005));
  // Makes sure that the case really sits on the 5 ms limit. Without it, a residual further below
  // would pass and say nothing about the limit itself.
  ASSERT_NEAR(res["residuo_s"].get<double>(), 0.005, 1e-17);
  EXPECT_EQ(res["estado"], "fino") << res.dump();
  EXPECT_EQ(res["motivo"], "");

  for (double ppm : {200.0, -200.0}) {
    const Json d = veredicto(recta(8, 0.0, ppm * 1e-6));
    // Guards the test itself: if rounding had pushed the drift past 200 ppm, the failure would
    // show here and not as a wrong verdict.
    ASSERT_LE(std::abs(d["deriva_ppm"].get<double>()), 200.0) << d.dump();
    EXPECT_EQ(d["estado"], "fino") << d.dump();
  }
}

TEST(Veredicto, DispersionEnElUmbralNoFalla) {
  // Five times, each twice at ±y: |dev| = 0,0,0,0,x,x,x,x,x,x → median absolute deviation x.
  double x = MAX_DISPERSION_S / 1.4826;
  while (1.4826 * x > MAX_DISPERSION_S) x = std::nextafter(x, 0.0);
  Ventanas v;
  // The ten deviations are four times 0 and six times x, so the fifth and sixth in order are both
  // x and so is their median. The spread is 1.4826 times that, and x was stepped down until this
  // product no longer exceeds the limit.
  const double ys[] = {0.0, 0.0, x, x, x};
  for (int i = 0; i < 5; ++i) {
    for (double s : {ys[i], -ys[i]}) {
      v.tiempos.push_back(10.0 * i);
      v.retardos.push_back(s);
      v.nitideces.push_back(30.0);
    }
  }
  const Json r = veredicto(v);
  ASSERT_LE(r["dispersion_s"].get<double>(), MAX_DISPERSION_S);
  EXPECT_EQ(r["motivo"].get<std::string>().find("se dispersan"), std::string::npos) << r.dump();
}

TEST(Veredicto, TextosDeCadaFallaYSuOrden) {
  const Json dos = veredicto(pares(0.02, 4));
  // Delays of ±0.02 give an RMS of 20.0 ms and a spread of 1.4826 * 0.02 = 0.02965, printed as
  // 0.030. The residual comes first, and a semicolon joins the two reasons.
  EXPECT_EQ(dos["motivo"], "residuo 20.0 ms, el máximo es 5; los retardos se dispersan 0.030 s") << dos.dump();
  EXPECT_EQ(veredicto(recta(8, 0.0, -250e-6))["motivo"], "deriva imposible de -250 ppm");
  EXPECT_EQ(veredicto(recta(8, 0.0, 250e-6))["motivo"], "deriva imposible de +250 ppm");
  Ventanas poca = recta(10, 0.0, 0.0);
  // Four delays are 0, at places 0, 3, 6 and 9, so less than half lie on the line. The check looks
  // at the start of the text, as further reasons may follow.
  poca.retardos = {0, 1, -1, 0, 1, -1, 0, 1, -1, 0};
  const Json p = veredicto(poca);
  EXPECT_EQ(p["motivo"].get<std::string>().rfind("sólo 4 de 10 ventanas caen en la recta", 0), 0u) << p.dump();
}

TEST(Veredicto, Confirmable) {
  struct Caso {
    double r;
    bool confirmable;
  };
  // A residual over 5 ms makes the result approximate, but up to and including 10 ms it can still
  // be confirmed if nothing else fails.
  for (Caso c : {Caso{0.007, true}, Caso{0.010, true}, Caso{0.0101, false}}) {
    const Json j = veredicto(con_residuo(c.r));
    ASSERT_NEAR(j["residuo_s"].get<double>(), c.r, 1e-17);
    EXPECT_EQ(j["dispersion_s"], 0.0);
    EXPECT_EQ(j["estado"], "aproximado");
    EXPECT_EQ(j["confirmable"], c.confirmable) << c.r << " " << j.dump();
  }
  // A residual of 7 ms together with a failed dispersion is not confirmable.
  const Json j = veredicto(pares(0.007, 4));
  // The spread is 1.4826 * 0.007, about 0.0104 s. The assertion makes sure that the second failure
  // is really there.
  ASSERT_GT(j["dispersion_s"].get<double>(), MAX_DISPERSION_S);
  EXPECT_NE(j["motivo"].get<std::string>().find("; "), std::string::npos) << j.dump();
  EXPECT_EQ(j["confirmable"], false);
}

TEST(Veredicto, MitadesDesdeVeinteVentanasClaras) {
  const Json diecinueve = veredicto(recta(19, 0.1, 0.0));
  EXPECT_FALSE(diecinueve.contains("t_medio_s"));
  EXPECT_FALSE(diecinueve.contains("dif_mitades_s"));
  const Json veinte = veredicto(recta(20, 0.1, 0.0));
  EXPECT_EQ(claves(veinte), (std::vector<std::string>{"desfase_s", "deriva_ppm", "residuo_s", "ventanas", "inliers", "de",
                                                      "dispersion_s", "t_medio_s", "dif_mitades_s", "estado", "motivo",
                                                      "confirmable"}));
  // The times run from 0 to 190, and their middle is 95. With 19 clear windows the two keys for
  // the halves are absent, not null.
  EXPECT_DOUBLE_EQ(veinte["t_medio_s"].get<double>(), 95.0);
  EXPECT_NEAR(veinte["dif_mitades_s"].get<double>(), 0.0, 1e-12);
  // Two windows of the first half far off: that half has 8 of 10 on its own line, below 90 %.
  Ventanas v = recta(20, 0.1, 0.0);
  // Windows 2 and 6 belong to the first ten and are moved by different amounts, so they share no
  // line with each other or with the rest.
  v.retardos[2] += 1.0;
  v.retardos[6] += 2.0;
  const Json r = veredicto(v);
  // Null, with the key still present, says that the halves were tried but could not be compared.
  EXPECT_TRUE(r["dif_mitades_s"].is_null()) << r.dump();
}

TEST(SincronizarArchivos, IlegibleDaSieteClaves) {
  // Neither file exists, so the result comes before any measuring. It has no dispersion_s key,
  // unlike the unmeasured verdict of veredicto, so readers must not count on that key.
  const Json r = sincronizar_archivos("/no/existe/cam.mp4", "/no/existe/pro.wav", 3.0);
  EXPECT_EQ(claves(r), (std::vector<std::string>{"estado", "motivo", "desfase_s", "deriva_ppm", "residuo_s", "ventanas",
                                                 "inliers"}));
  EXPECT_EQ(r["motivo"], "ffmpeg no pudo leer el audio");
  EXPECT_EQ(r["ventanas"], 0);
}

}  // namespace
}  // namespace velandra
