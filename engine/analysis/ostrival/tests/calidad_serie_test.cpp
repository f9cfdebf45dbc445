#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>

#include "ostrival/analisis_pasada.h"
#include "ostrival/calidad_serie.h"

using ostrival::SerieCalidad;

namespace {

// A series of `n` frames without faces; frame i is uniformly grey level i % 256 unless `iguales`.
SerieCalidad serie(double fps, long long n, bool iguales = true) {
  SerieCalidad s(fps, false, true);
  for (long long i = 0; i < n; ++i) {
    cv::Mat g(180, 320, CV_8UC1, cv::Scalar(iguales ? 100 : static_cast<int>(i % 256)));
    s.cuadro(g);
  }
  return s;
}

TEST(SerieCalidad, JumpBoundsForCommonRates) {
  const struct {
    double fps;
    int k0, k;
  } t[] = {{23.976, 6, 13}, {24, 7, 13}, {25, 7, 14}, {29.97, 8, 16}, {30, 9, 16},
           {50, 15, 25},    {59.94, 18, 30}, {60, 19, 30}, {120, 39, 57}};
  for (const auto& c : t) {
    SerieCalidad s(c.fps, false, true);
    EXPECT_EQ(s.K0, c.k0) << c.fps;
    EXPECT_EQ(s.K, c.k) << c.fps;
  }
}

TEST(SerieCalidad, SelectionWorkedExamples) {
  using V = std::vector<long long>;
  const struct {
    double fps;
    long long frames;
    double a, b;
    V esperado;
    long long n;
  } t[] = {
      {30, 200, 0.0, 2.0, {4, 14, 24, 34, 44, 54}, 6},
      {30000.0 / 1001, 600, 10.0, 12.5, {305, 315, 326, 337, 347, 358, 369}, 7},
      {25, 200, 3.21, 5.0, {84, 93, 102, 111, 120}, 5},
      {30, 200, 1.0, 2.2, {}, 4},
      {30, 40, 0.0, 2.0, {4, 14, 24, 34, 39}, 6},
      {30, 200, 0.0, 4.0 / 3.0, {4, 14, 24, 34}, 4},
  };
  for (const auto& c : t) {
    const SerieCalidad s = serie(c.fps, c.frames);
    const auto [idx, n] = s.seleccion(c.a, c.b);
    EXPECT_EQ(idx, c.esperado) << c.fps << " " << c.a << "-" << c.b;
    EXPECT_EQ(n, c.n);
  }
}

TEST(SerieCalidad, SelectionOfANegativeStartWalksFromFrameZero) {
  const SerieCalidad s = serie(30, 200);
  const auto [idx, n] = s.seleccion(-0.5, 1.5);
  ASSERT_EQ(n, 6);
  // frame 0 lies in tick 2; ticks 0 and 1 contribute nothing
  EXPECT_EQ(idx, (std::vector<long long>{9, 19, 29, 39}));
}

TEST(SerieCalidad, MotionRowsFillFromK0ToK) {
  SerieCalidad s = serie(30, 20, false);  // frame i has grey level i
  ASSERT_EQ(s.mov.size(), 20u);
  for (const auto& fila : s.mov) ASSERT_EQ(fila.size(), 17u);
  for (int i = 0; i < s.K0; ++i)
    for (float x : s.mov[static_cast<size_t>(i)]) EXPECT_EQ(x, 0.0f) << i;
  // frame K0 has exactly the jump K0
  for (int d = 0; d <= s.K; ++d) {
    const float esperado = d == s.K0 ? static_cast<float>(s.K0 / 255.0 * 100.0) : 0.0f;
    EXPECT_FLOAT_EQ(s.mov[static_cast<size_t>(s.K0)][static_cast<size_t>(d)], esperado) << d;
  }
  // from frame K on every jump is filled: grey difference d
  for (int d = 0; d <= s.K; ++d) {
    const float esperado = d >= s.K0 ? static_cast<float>(d / 255.0 * 100.0) : 0.0f;
    EXPECT_FLOAT_EQ(s.mov[19][static_cast<size_t>(d)], esperado) << d;
  }
}

TEST(SerieCalidad, RepeatedFrameKeepsMeasuresAndComputesMotion) {
  SerieCalidad s(30, false, true);
  cv::Mat a(180, 320, CV_8UC1);
  cv::randu(a, 0, 256);
  cv::Mat negro(180, 320, CV_8UC1, cv::Scalar(0));
  for (int i = 0; i < 9; ++i) s.cuadro(negro);
  s.cuadro(a);
  s.cuadro(a.clone());  // identical: repeats the measures
  ASSERT_EQ(s.blur.size(), 11u);
  EXPECT_GT(s.blur[9], 1000.0);
  EXPECT_EQ(s.blur[10], s.blur[9]);
  EXPECT_EQ(s.brillo[10], s.brillo[9]);
  // its motion against the black frames K0 = 9 back is computed, not copied
  EXPECT_GT(s.mov[10][9], 10.0f);
  EXPECT_EQ(s.mov[9][9], s.mov[10][9]);
  // an empty frame adds nothing
  s.cuadro(cv::Mat());
  EXPECT_EQ(s.blur.size(), 11u);
}

TEST(SerieCalidad, DumpRoundTripSelectsAlike) {
  SerieCalidad vacia(29.97, false, true);
  const auto z0 = vacia.volcado();
  EXPECT_EQ(z0.filas, 0);
  EXPECT_EQ(z0.columnas, vacia.K + 1);

  const SerieCalidad s = serie(29.97, 400, false);
  const SerieCalidad r = SerieCalidad::de_volcado(s.volcado());
  EXPECT_EQ(r.K0, s.K0);
  EXPECT_EQ(r.K, s.K);
  EXPECT_EQ(r.mov, s.mov);
  EXPECT_EQ(r.blur, s.blur);
  for (double a : {0.0, 1.234, 4.5, 10.0}) EXPECT_EQ(r.seleccion(a, a + 3.1), s.seleccion(a, a + 3.1)) << a;

  auto roto = s.volcado();
  roto.caras.pop_back();
  EXPECT_THROW(SerieCalidad::de_volcado(roto), std::invalid_argument);
}

// Faces counted on the series' own threads come out exactly as on the reader's thread, frame by
// frame, repeated frames included, whatever the number of threads.
TEST(SerieCalidad, FaceCountsOffTheReaderThreadMatchTheInlineOnes) {
  // The stand-in counter reads the frame's grey level, so a count taken from the wrong frame shows.
  const ostrival::ContadorCaras nivel = [](const cv::Mat& g) { return static_cast<int>(g.at<uchar>(0, 0)); };
  std::vector<cv::Mat> cuadros;
  for (int i = 0; i < 300; ++i) {
    if (i % 7 == 3) {
      cuadros.push_back(cuadros.back().clone());  // repeats the previous frame
    } else {
      cuadros.emplace_back(180, 320, CV_8UC1, cv::Scalar((i * 37) % 251));
    }
  }
  std::vector<int> esperado;
  for (const auto& c : cuadros) esperado.push_back(c.at<uchar>(0, 0));
  for (int hilos : {0, 1, 3, 8}) {
    SerieCalidad s(25, true, true, hilos, nivel);
    for (const auto& c : cuadros) s.cuadro(c);
    s.terminar_caras();
    EXPECT_EQ(s.caras, esperado) << hilos << " threads";
    // frames after the threads ended are counted on the caller's thread
    s.cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(250)));
    EXPECT_EQ(s.caras.back(), 250) << hilos << " threads";
  }
}

TEST(SerieCalidad, AFailedFaceCountReachesTheReader) {
  const ostrival::ContadorCaras falla = [](const cv::Mat& g) {
    if (g.at<uchar>(0, 0) == 40) throw std::runtime_error("sin detector");
    return 0;
  };
  SerieCalidad s(25, true, true, 2, falla);
  EXPECT_THROW(
      {
        for (int i = 0; i < 200; ++i) s.cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(i)));
        s.terminar_caras();
      },
      std::runtime_error);
  // a series dropped with frames still queued ends its threads
  SerieCalidad suelta(25, true, true, 2, [](const cv::Mat&) { return 1; });
  for (int i = 0; i < 20; ++i) suelta.cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(i)));
}

// Frame i carries its own number in its first two pixels, so a count taken from the wrong frame
// shows; every 7th frame repeats the one before it, and so do the frames in `repeticiones`.
std::vector<cv::Mat> cuadros_numerados(long long n, const std::vector<long long>& repeticiones = {}) {
  std::vector<cv::Mat> r;
  for (long long i = 0; i < n; ++i) {
    if (i > 0 && (i % 7 == 3 || std::count(repeticiones.begin(), repeticiones.end(), i))) {
      r.push_back(r.back().clone());
      continue;
    }
    cv::Mat g(18, 32, CV_8UC1, cv::Scalar(static_cast<int>((i * 37) % 251)));  // small frames: a fast test
    g.at<uchar>(0, 0) = static_cast<uchar>(i % 256);
    g.at<uchar>(0, 1) = static_cast<uchar>(i / 256);
    r.push_back(g);
  }
  return r;
}

int numero_de(const cv::Mat& g) { return g.at<uchar>(0, 0) + 256 * g.at<uchar>(0, 1); }

// The scenes' picks read the counts that counting every frame gives, whatever the scenes' lengths
// (one too short to be sampled, one of three frames, one a frame longer than the wait, longer ones),
// the rate, the wait and the face threads; frames no scene picks are not counted.
TEST(SerieCalidad, FacesCountedAtTheScenePicksAloneMatchCountingEveryFrame) {
  struct Caso {
    double fps;
    long long ventana;
    int hilos;
    double reloj;  // the rate of the scenes' times (the reader's, a little off the series' own in one case)
  };
  const Caso casos[] = {{25, 300, 0, 25},  {25, 300, 2, 25},  {29.97, 60, 0, 29.97}, {29.97, 60, 3, 29.97},
                        {30, 1000, 0, 30}, {30, 1000, 2, 30}, {25, 300, 0, 25.5}};
  for (const Caso& c : casos) {
    const long long v = c.ventana;
    // scenes: 30 frames, 3 (the next one's first 9 frames repeat the frame before the cut), 200,
    // v + 1 when the wait is short, 60, 500, then 150 frames to the end
    std::vector<long long> largos = {30, 3, 200};
    if (v <= 300) largos.push_back(v + 1);
    largos.insert(largos.end(), {60, 500});
    std::vector<long long> cortes;
    for (long long l : largos) cortes.push_back((cortes.empty() ? 0 : cortes.back()) + l);
    const long long total = cortes.back() + 150;
    std::vector<long long> repetidos;
    for (long long i = cortes[1]; i < cortes[1] + 9; ++i) repetidos.push_back(i);
    const std::vector<cv::Mat> cuadros = cuadros_numerados(total, repetidos);

    SerieCalidad todo(c.fps, true, true, 0, numero_de);
    for (const auto& g : cuadros) todo.cuadro(g);

    std::atomic<long long> llamadas{0};
    SerieCalidad s(c.fps, true, true, c.hilos, [&](const cv::Mat& g) {
      ++llamadas;
      return numero_de(g);
    });
    s.esperar_escenas(v);
    std::vector<std::pair<double, double>> escenas;
    long long inicio = 0;
    for (long long i = 0; i < total; ++i) {
      s.cuadro(cuadros[static_cast<size_t>(i)]);
      if (std::count(cortes.begin(), cortes.end(), i)) {
        escenas.emplace_back(inicio / c.reloj, i / c.reloj);
        s.fin_de_escena(escenas.back().first, escenas.back().second, s.cuadros() - 1);
        inicio = i;
      }
    }
    escenas.emplace_back(inicio / c.reloj, total / c.reloj);
    s.fin_de_escena(escenas.back().first, escenas.back().second, s.cuadros());
    s.terminar_caras();

    EXPECT_EQ(s.blur, todo.blur);
    EXPECT_EQ(s.mov, todo.mov);
    long long elegidos = 0;
    for (const auto& [a, b] : escenas) {
      const auto [picks, n] = s.seleccion(a, b);
      EXPECT_EQ(picks, todo.seleccion(a, b).first);
      for (long long p : picks) {
        EXPECT_GE(s.caras[static_cast<size_t>(p)], 0) << c.fps << " fps, frame " << p;
        EXPECT_EQ(s.caras[static_cast<size_t>(p)], todo.caras[static_cast<size_t>(p)]) << c.fps << " fps, frame " << p;
      }
      elegidos += static_cast<long long>(picks.size());
    }
    EXPECT_TRUE(std::count(s.caras.begin(), s.caras.end(), -1) > 0) << c.fps << " fps";
    for (size_t i = 0; i < s.caras.size(); ++i)
      if (s.caras[i] >= 0) { EXPECT_EQ(s.caras[i], todo.caras[i]) << i; }
    if (v > 500) {
      // everything fits the wait: about one count per pick
      EXPECT_LE(llamadas.load(), elegidos + 2) << c.fps << " fps";
    } else {
      EXPECT_LT(llamadas.load(), total) << c.fps << " fps";
    }
  }
}

// A scene whose picks reach past the next scene's first frame, or are not all read yet, stops the
// waiting: every frame from then on is counted.
TEST(SerieCalidad, ScenesThatDoNotFitStopTheWaiting) {
  const std::vector<cv::Mat> cuadros = cuadros_numerados(200);
  for (int caso = 0; caso < 2; ++caso) {
    SerieCalidad s(25, true, true, 0, numero_de);
    s.esperar_escenas(1000);
    for (long long i = 0; i < 100; ++i) s.cuadro(cuadros[static_cast<size_t>(i)]);
    if (caso == 0) s.fin_de_escena(0.0, 3.0, 40);  // picks up to frame ~70, next scene from 40
    else s.fin_de_escena(0.0, 10.0, 100);          // the 10 s scene's picks need frames not read yet
    for (long long i = 100; i < 200; ++i) s.cuadro(cuadros[static_cast<size_t>(i)]);
    s.terminar_caras();
    for (size_t i = 0; i < s.caras.size(); ++i) ASSERT_EQ(s.caras[i], numero_de(cuadros[i])) << caso << " frame " << i;
  }
}

// The resume store: an archive of a series from before (every frame counted, under "caras") still
// loads and selects alike; counts with frames left out go under "caras_sel" and come back with them.
TEST(SerieCalidad, StoredSeriesOldAndPartial) {
  namespace npz = herramientas::npz;
  const std::vector<cv::Mat> cuadros = cuadros_numerados(120);
  SerieCalidad completa(25, true, true, 0, numero_de);
  for (const auto& g : cuadros) completa.cuadro(g);
  const npz::Entradas antes = ostrival::volcado_serie(completa);
  ASSERT_NE(npz::buscar(antes, "caras"), nullptr);
  EXPECT_EQ(npz::buscar(antes, "caras_sel"), nullptr);
  const SerieCalidad leida = ostrival::serie_de_volcado(antes);
  EXPECT_EQ(leida.caras, completa.caras);
  EXPECT_EQ(leida.seleccion(0.4, 4.4), completa.seleccion(0.4, 4.4));

  SerieCalidad parcial(25, true, true, 0, numero_de);
  parcial.esperar_escenas(1000);
  for (const auto& g : cuadros) parcial.cuadro(g);
  parcial.fin_de_escena(0.0, 120 / 25.0, parcial.cuadros());
  parcial.terminar_caras();
  const npz::Entradas ahora = ostrival::volcado_serie(parcial);
  EXPECT_EQ(npz::buscar(ahora, "caras"), nullptr);
  ASSERT_NE(npz::buscar(ahora, "caras_sel"), nullptr);
  EXPECT_EQ(ostrival::serie_de_volcado(ahora).caras, parcial.caras);

  auto roto = parcial.volcado();
  roto.caras[3] = -2;
  EXPECT_THROW(SerieCalidad::de_volcado(roto), std::invalid_argument);
}

TEST(SampleCount, ConstantRateWithFloorAndCeiling) {
  EXPECT_EQ(ostrival::_sample_count(10), 30);
  EXPECT_EQ(ostrival::_sample_count(1), 4);
  EXPECT_EQ(ostrival::_sample_count(1.5), 4);
  EXPECT_EQ(ostrival::_sample_count(0.2), 4);
  EXPECT_EQ(ostrival::_sample_count(2500), 6000);
  EXPECT_EQ(ostrival::_sample_count(10, 40), 40);
}

TEST(ExactArithmetic, ThousandthsAndClosestFraction) {
  EXPECT_EQ(ostrival::milesimas(1.2345), 1234);
  EXPECT_EQ(ostrival::milesimas(10.0625), 10062);
  EXPECT_EQ(ostrival::milesimas(2.8), 2800);
  EXPECT_EQ(ostrival::milesimas(-1.5), -1500);
  const auto r = ostrival::fraccion_cercana(30000.0 / 1001, 100000);
  EXPECT_EQ(r.num, 30000);
  EXPECT_EQ(r.den, 1001);
  const auto v = ostrival::fraccion_cercana(25.0, 100000);
  EXPECT_EQ(v.num, 25);
  EXPECT_EQ(v.den, 1);
  const auto c = ostrival::fraccion_cercana(23.976, 100000);
  EXPECT_EQ(c.num, 2997);
  EXPECT_EQ(c.den, 125);
}

TEST(CalidadEnPasada, OffOnlyForZero) {
  ::setenv("RUVO_CALIDAD_PASADA", "0", 1);
  EXPECT_FALSE(ostrival::_calidad_en_pasada());
  ::setenv("RUVO_CALIDAD_PASADA", "no", 1);
  EXPECT_TRUE(ostrival::_calidad_en_pasada());
  ::unsetenv("RUVO_CALIDAD_PASADA");
  EXPECT_TRUE(ostrival::_calidad_en_pasada());
}

}  // namespace
