/*
 * Checks how a clip is placed within a longer recorder file from many short windows, each with its
 * own offset and sharpness. The stages are tested on their own first: grouping windows into
 * stretches, drift, filtering, similarity and the edge of a jump. Then come the reasons to reject
 * a position, the measurement of one stretch and the choice between a coarse and a fine result.
 * Grouping and drift use made-up numbers, while the later measurements use generated speech that
 * the recorder holds exactly 5 s later. Many cases sit just on either side of a limit, so changing
 * a threshold shows up here.
 */
#include "velandra/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fixturas.h"

namespace velandra {
namespace {

using herramientas::Json;

// The length is twice the step, held between 5 and 20 s. Times are sorted first: 10, 0, 6 have
// steps of 6 and 4, and the smaller one gives 8. Equal times reach the lower limit, and with fewer
// than two times there is no step and the result is 20.
TEST(LargoVentana, DelPaso) {
  struct Caso {
    std::vector<double> ts;
    double largo;
  };
  for (const Caso& c : std::vector<Caso>{{{0, 2.5, 5, 7.5}, 5.0}, {{0, 10}, 20.0}, {{0, 15}, 20.0}, {{3}, 20.0},
                                         {{4, 4}, 5.0}, {{10, 0, 6}, 8.0}, {{}, 20.0}}) {
    EXPECT_EQ(_largo_ventana(c.ts), c.largo);
  }
}

struct Ventana {
  // Time and offset in seconds, then the sharpness of the window's match.
  double t, d, nit;
};

// Splits the windows into the three parallel arrays the function takes; the positions it returns
// are indexes into these.
std::vector<Tramo> agrupar(const std::vector<Ventana>& v) {
  std::vector<double> ts, ds, nits;
  for (const Ventana& x : v) ts.push_back(x.t), ds.push_back(x.d), nits.push_back(x.nit);
  return tramos_de_ventanas(ts, ds, nits);
}

// Makes n windows 10 s apart that agree on one offset.
std::vector<Ventana> nivel(double desde, int n, double d, double nit = 20.0) {
  std::vector<Ventana> v;
  for (int i = 0; i < n; ++i) v.push_back({desde + 10.0 * i, d, nit});
  return v;
}

std::vector<Ventana> operator+(std::vector<Ventana> a, const std::vector<Ventana>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Tramos, Agrupacion) {
  // A sharpness of 7.9 is too low to count, so no window is left and there is no stretch, even
  // though all six agree.
  EXPECT_TRUE(agrupar(nivel(0, 6, 0.1, 7.9)).empty());

  // One odd window 0.5 s off in the middle is dropped.
  const auto uno = agrupar(nivel(0, 3, 0.1) + std::vector<Ventana>{{30, 0.6, 30}} + nivel(40, 3, 0.1));
  ASSERT_EQ(uno.size(), 1u);
  // Position 3, the odd window, is missing, and the rest form one stretch across the gap.
  EXPECT_EQ(uno[0].ventanas, (std::vector<std::size_t>{0, 1, 2, 4, 5, 6}));
  EXPECT_DOUBLE_EQ(uno[0].nivel, 0.1);

  // A short first group of sharp windows 0.4 s away stands as its own stretch.
  const auto borde = agrupar(nivel(0, 2, 0.5, 15.0) + nivel(20, 4, 0.1));
  ASSERT_EQ(borde.size(), 2u);
  EXPECT_EQ(borde[0].ventanas, (std::vector<std::size_t>{0, 1}));
  EXPECT_DOUBLE_EQ(borde[0].nivel, 0.5);
  auto flojo = nivel(0, 2, 0.5, 15.0);
  // One window at 14.9 instead of 15 is enough for the short group to lose its own stretch.
  flojo[1].nit = 14.9;
  EXPECT_EQ(agrupar(flojo + nivel(20, 4, 0.1)).size(), 1u);
  // Sharpness does not help a group that lies too far off: 2.5 s from its neighbour it is dropped.
  EXPECT_EQ(agrupar(nivel(0, 2, 2.6, 30.0) + nivel(20, 4, 0.1)).size(), 1u);
  // The same at the end of the clip.
  EXPECT_EQ(agrupar(nivel(0, 4, 0.1) + nivel(40, 2, -0.9, 16.0)).size(), 2u);

  // Two long groups 10 ms apart, a lone window between them: one stretch again.
  const auto junto = agrupar(nivel(0, 3, 0.100) + std::vector<Ventana>{{30, 0.9, 30}} + nivel(40, 4, 0.110));
  ASSERT_EQ(junto.size(), 1u);
  EXPECT_EQ(junto[0].ventanas.size(), 7u);
  // The level is the median: of three values at 0.100 and four at 0.110 the middle one is 0.110. A
  // mean would give about 0.106.
  EXPECT_DOUBLE_EQ(junto[0].nivel, 0.11);

  // Windows are taken in time order; the positions are those of the arrays given.
  const auto desordenado = agrupar({{40, 0.2, 20}, {0, 0.2, 20}, {20, 0.2, 20}, {10, 0.2, 20}});
  ASSERT_EQ(desordenado.size(), 1u);
  EXPECT_EQ(desordenado[0].ventanas, (std::vector<std::size_t>{1, 3, 2, 0}));
}

// A slope that is not credible is returned as 0, meaning no drift. It takes enough span (119 s is
// too short), enough windows (4 are too few) and a plausible rate (250 ppm is too much).
TEST(Pendiente, SoloDerivasCreibles) {
  auto linea = [](double span, double ppm, int n) {
    std::vector<double> tc, ds;
    for (int i = 0; i < n; ++i) {
      tc.push_back(10.0 + span * i / (n - 1));
      // An offset of 0.3 s plus the drift; 40 ppm over 200 s moves it by just 8 ms.
      ds.push_back(0.3 + ppm * 1e-6 * tc.back());
    }
    return _pendiente(tc, ds);
  };
  EXPECT_EQ(linea(119.0, 40.0, 10), 0.0);
  EXPECT_NEAR(linea(200.0, 40.0, 10), 40e-6, 1e-12);
  EXPECT_EQ(linea(200.0, 250.0, 10), 0.0);
  EXPECT_EQ(linea(200.0, 40.0, 4), 0.0);
}

TEST(Banda, TonosFueraYDentro) {
  auto tono = [](double hz, std::size_t n) {
    Muestras x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / FS));
    return x;
  };
  // One second holds a whole number of cycles of both tones, so the ends of the signal add no
  // other frequencies to speak of.
  const auto grave = _banda(tono(100.0, FS), FS);
  const Muestras medio = tono(1000.0, FS);
  const auto m = _banda(medio, FS);
  ASSERT_EQ(grave.size(), static_cast<std::size_t>(FS));
  for (std::size_t i = 0; i < grave.size(); i += 97) {
    EXPECT_NEAR(grave[i], 0.0, 1e-6);
    EXPECT_NEAR(m[i], medio[i], 1e-6);
  }
  // An odd length has to come back unchanged.
  EXPECT_EQ(_banda(tono(1000.0, 1001), FS).size(), 1001u);
}

TEST(Parecido, Casos) {
  // The second signal needs a margin of 4 samples on each side of the first, 108 in all, so that
  // it can be tried at each shift.
  std::vector<double> a(100), b(100 + 2 * 4, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::sin(0.3 * static_cast<double>(i)) + 0.2 * std::cos(1.7 * static_cast<double>(i));
  for (std::size_t i = 0; i < a.size(); ++i) b[i + 4] = a[i];
  EXPECT_NEAR(_parecido(a, b, 4), 1.0, 1e-12);
  // One sample short of that margin gives 0 instead of reading past the end. Silence gives 0 as
  // well, where a plain normalisation would divide by zero.
  EXPECT_EQ(_parecido(a, std::span<const double>(b).first(b.size() - 1), 4), 0.0);
  EXPECT_EQ(_parecido(std::vector<double>(100, 0.0), b, 4), 0.0);
}

TEST(Borde, RangosSinPiezasYSilencio) {
  const Muestras silencio(30 * FS, 0.0f);
  // When the range is too short or runs backwards, its midpoint is the answer: 0.525 for 0 to
  // 1.05, and 4.0 for 5 to 3.
  EXPECT_DOUBLE_EQ(borde_del_salto(silencio, silencio, 0.0, 0.0, 0.0, 1.05), 0.525);
  EXPECT_DOUBLE_EQ(borde_del_salto(silencio, silencio, 0.0, 0.0, 5.0, 3.0), 4.0);
  // All similarities zero: the first piece's centre.
  EXPECT_DOUBLE_EQ(borde_del_salto(silencio, silencio, 2.0, 0.0, 3.0, 8.0), 3.5);
  // A start before the clip is moved to 0, so the first 1 s piece is centred on 0.5.
  EXPECT_DOUBLE_EQ(borde_del_salto(silencio, silencio, 2.0, 0.0, -4.0, 8.0), 0.5);
}

TEST(Borde, TodoEnLaPrimeraPosicionDaLaUltimaPieza) {
  const Muestras voz = prueba::leer(prueba::voz(20.0, 7));
  // pos2 far off: every piece matches pos1 better; the search is cut at the clip's end.
  const double b = borde_del_salto(voz, voz, 0.0, 3.0, 14.0, 40.0);
  // Pieces last 1 s and start each 0.1 s from 14.0, strictly before 19.0. The last one starts at
  // 18.9 and its centre is 19.4.
  const double ultimo = 14.0 + 0.1 * (std::ceil((20.0 - 1.0 - 14.0) / 0.1) - 1);
  EXPECT_NEAR(b, ultimo + 0.5, 1e-9);
}

// Speech with its recorder exactly 5 s later (off0 = 5, level 0).
struct Par {
  Muestras cam, pro;
  explicit Par(double retraso_extra = 0.0) {
    cam = prueba::leer(prueba::voz(60.0, 8));
    pro.assign(static_cast<std::size_t>((5.0 + retraso_extra) * FS), 0.0f);
    pro.insert(pro.end(), cam.begin(), cam.end());
    // Silence after the speech keeps comparisons near the clip's end inside the recorder, even
    // with an extra delay.
    pro.resize(pro.size() + 5 * FS, 0.0f);
  }
};

TEST(FallasClip, AcuerdoYEnvolvente) {
  const Par p;
  std::vector<double> ocho_de_diez(10, 0.0);
  // Two windows 50 ms off leave 8 of 10 in agreement, which is still accepted; the third one below
  // makes it 7 and gives a reason.
  ocho_de_diez[3] = ocho_de_diez[7] = 0.05;
  EXPECT_TRUE(_fallas_clip(p.cam, p.pro, 5.0, 0.0, ocho_de_diez, FS).empty());
  ocho_de_diez[5] = 0.05;
  EXPECT_EQ(_fallas_clip(p.cam, p.pro, 5.0, 0.0, ocho_de_diez, FS),
            (std::vector<std::string>{"sólo 7 de 10 ventanas caen a menos de medio cuadro"}));

  const Par tarde(0.041);
  // All the windows agree here, so the reason comes from the envelope alone, which finds the extra
  // 41 ms and names it with its sign.
  EXPECT_EQ(_fallas_clip(tarde.cam, tarde.pro, 5.0, 0.0, std::vector<double>(6, 0.0), FS),
            (std::vector<std::string>{"la envolvente de la voz no confirma la posición (+41 ms)"}));
  const Par poco(0.025);
  EXPECT_TRUE(_fallas_clip(poco.cam, poco.pro, 5.0, 0.0, {0.0}, FS, std::nullopt, 0.0).empty());
  // The last argument shifts the comparison: the same 25 ms pass with 0.0 and are rejected with
  // 0.01.
  EXPECT_EQ(_fallas_clip(poco.cam, poco.pro, 5.0, 0.0, {0.0}, FS, std::nullopt, 0.01).size(), 1u);
  // Under 10 s of common audio: no residual, always a reason.
  EXPECT_EQ(_fallas_clip(Vista(p.cam).first(9 * FS), p.pro, 5.0, 0.0, {0.0}, FS),
            (std::vector<std::string>{"la envolvente de la voz no confirma la posición"}));
  // A range checks only that part of the clip.
  EXPECT_TRUE(_fallas_clip(p.cam, p.pro, 5.0, 0.0, {0.0}, FS, std::make_pair(20.0, 45.0)).empty());
}

TEST(UnTramo, RechazoPorPocasVentanas) {
  const Par p;
  // None of the three windows is clear enough, so the position is null and not a guess. Comparing
  // the dump also fixes the key order.
  const Json r = _medir_un_tramo(p.cam, p.pro, 5.0, {0, 10, 20}, {0, 0, 0}, {7.9, 3, 1}, FS);
  EXPECT_EQ(r.dump(), R"({"pos_s":null,"ok":false,"motivo":"sólo 0 ventanas con pico claro, hacen falta 5"})");
}

TEST(UnTramo, SospechaPorUnaVentanaCorridaEnMedio) {
  const Par p;
  std::vector<double> ts, ds(10, 0.002), nits(10, 20.0);
  for (int i = 0; i < 10; ++i) ts.push_back(5.0 * i);
  // One window in the middle is half a second off, with good ones before and after it. The
  // position is still accepted, at 5.0 plus the common 0.002, but is marked as suspect.
  ds[5] = 0.5;
  const Json r = _medir_un_tramo(p.cam, p.pro, 5.0, ts, ds, nits, FS);
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["sospecha"], true);
  EXPECT_EQ(r["pos_s"], 5.002);
  ds[5] = 0.002;
  ds[9] = 0.5;  // at the end: nothing at the level after it
  EXPECT_EQ(_medir_un_tramo(p.cam, p.pro, 5.0, ts, ds, nits, FS)["sospecha"], false);
}

TEST(UnTramo, GrupoDominanteDeDosCaminos) {
  const Par p;
  std::vector<double> ts, ds, nits;
  for (int i = 0; i < 60; ++i) {
    ts.push_back(static_cast<double>(i) * 0.5);
    // In each 12 windows 7 take the first path, so 35 of 60 agree. That is 58%, less than the 8 in
    // 10 asked for above, yet the larger group is accepted and gives the position without being
    // pulled towards the other.
    const bool primero = i % 12 < 7;  // 35 on the first path, 25 on one 30 ms later
    ds.push_back(primero ? 0.0 : 0.030);
    nits.push_back(primero ? 20.0 : 12.0);
  }
  const Json r = _medir_un_tramo(p.cam, p.pro, 5.0, ts, ds, nits, FS);
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["motivo"], "");
  EXPECT_EQ(r["pos_s"], 5.0);
  // The windows span just 29.5 s, too little for a drift to be credible, so the key is left out.
  EXPECT_FALSE(r.contains("deriva_ppm"));
}

TEST(Eleccion, GruesaOFina) {
  const Json uno_ok = {{"pos_s", 1.0}, {"ok", true}, {"motivo", ""}};
  const Json uno_mal = {{"pos_s", 1.0}, {"ok", false}, {"motivo", "x"}};
  Json tramos_ok = {{"pos_s", 1.0}, {"ok", true}, {"motivo", ""}, {"tramos", Json::array({Json::array({0.0, 5.0, 1.0})})},
                    {"deriva_ppm", 20.0}};
  const Json fina_ok = {{"pos_s", 2.0}, {"ok", true}, {"motivo", ""}};
  Json fina_tramos = tramos_ok;
  // A different position from the coarse result, so that the comparison shows which of the two was
  // chosen.
  fina_tramos["pos_s"] = 2.0;
  const Json fina_mal = {{"pos_s", 2.0}, {"ok", false}, {"motivo", "y"}};
  const std::string corrida = "una parte del clip cae corrida: el micrófono perdió audio ahí";
  Json uno_ok_deriva = uno_ok;
  uno_ok_deriva["deriva_ppm"] = 20.0;
  // The expected result of a suspicion that nothing clears: position and drift stay as they were,
  // while ok and the reason change.
  Json corrido = uno_ok_deriva;
  corrido["ok"] = false;
  corrido["motivo"] = corrida;

  struct Caso {
    Json r;
    bool sospecha;
    // The fine measurement with its own suspicion flag, or nothing when none was made. With
    // nothing, a coarse suspicion alone is enough to turn an accepted result into a rejected one.
    std::optional<std::pair<Json, bool>> fina;
    Json esperado;
  };
  const std::vector<Caso> casos = {
      {uno_ok, false, std::make_pair(fina_tramos, false), fina_tramos},  // the fine one found the dropout
      {tramos_ok, false, std::make_pair(fina_ok, false), tramos_ok},     // none of the three conditions
      {uno_ok_deriva, true, std::make_pair(fina_mal, false), corrido},   // coarse suspicion, fine fails
      {uno_ok_deriva, false, std::make_pair(fina_ok, true), corrido},    // fine suspicion counts
      {uno_mal, false, std::make_pair(fina_ok, false), fina_ok},
      {uno_ok, true, std::nullopt, [&] {
         Json c = uno_ok;
         c["ok"] = false;
         c["motivo"] = corrida;
         return c;
       }()},
      {tramos_ok, true, std::make_pair(fina_mal, true), tramos_ok},  // a stretch-wise result is never turned
      {uno_ok, false, std::nullopt, uno_ok},
  };
  for (const Caso& c : casos) EXPECT_EQ(_elegir_medicion(c.r, c.sospecha, c.fina), c.esperado) << c.r.dump();
}

}  // namespace
}  // namespace velandra
