/*
 * Builds synthetic audio in which a camera clip sits at a known second of a longer recorder track,
 * then checks that the placement functions find that second or refuse it. The tests climb from the
 * basic checks (window peaks, short confirmation, shifted edges) through the onset curve and its
 * delay to the backup check and the rules that combine them. Where a rule depends on a
 * measurement, a spy struct fills in a Medidores with fixed answers and notes what it was asked,
 * so a test can also prove that a step was skipped. The last test runs the rules with no spies on
 * generated speech.
 */
#include "velandra/colocacion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "colocar_prueba.h"
#include "fixturas.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace velandra {
namespace {

using herramientas::Json;
using prueba::fondo;
using prueba::muestras;
using prueba::poner;
using prueba::ruido;

// The range is half-open and each end is rounded to a sample by itself, so pieces that share a
// boundary second meet without gap or overlap. The view points into `x`, which has to outlive it
// and reach at least to `hasta`.
Vista tramo_de(const Muestras& x, double desde, double hasta) {
  const auto a = static_cast<std::size_t>(muestras(desde)), b = static_cast<std::size_t>(muestras(hasta));
  return Vista(x).subspan(a, b - a);
}

// ---- Unique peaks -------------------------------------------------------------------------------

struct CasoPicos {
  const char* nombre;
  double largo_s;                 // clip length
  double sonido_s;                // seconds of the clip that sound (the rest is silence)
  std::vector<long long> corrido;  // per 2 s window: samples its copy in the recorder is moved by
  // Second of the recorder where the clip is laid, and also the position the check is asked about.
  double off;
  bool esperado;
};

// Four agreeing windows of five pass and three do not. Silent windows count neither for nor
// against, so five good ones beside twenty silent ones still pass. At 0.2 s the first window has
// too little recorder before it and drops out: six windows leave five, which is enough, while five
// leave four, which is not.
TEST(PicosUnicos, Casos) {
  const std::vector<CasoPicos> casos = {
      {"cinco ventanas en su sitio", 10.0, 10.0, {0, 0, 0, 0, 0}, 10.0, true},
      {"cuatro de cinco de acuerdo", 10.0, 10.0, {0, 0, 0, 0, 1600}, 10.0, true},
      {"tres de cinco de acuerdo", 10.0, 10.0, {0, 0, 0, 1600, 1600}, 10.0, false},
      {"266 muestras fuera aún acuerdan", 10.0, 10.0, {266, 266, 266, 266, 266}, 10.0, true},
      {"267 muestras fuera ya no", 10.0, 10.0, {267, 267, 267, 267, 267}, 10.0, false},
      {"un clip de menos de cinco ventanas", 9.9, 9.9, {0, 0, 0, 0}, 10.0, false},
      {"cinco buenas y veinte en silencio", 50.0, 10.0, {0, 0, 0, 0, 0}, 10.0, true},
      {"cerca del inicio: la primera ventana no cabe, quedan cinco", 12.0, 12.0, {0, 0, 0, 0, 0, 0}, 0.2, true},
      {"cerca del inicio con solo cinco ventanas", 10.0, 10.0, {0, 0, 0, 0, 0}, 0.2, false},
  };
  for (const auto& c : casos) {
    Muestras cam = ruido(static_cast<std::size_t>(muestras(c.largo_s)), 1);
    std::fill(cam.begin() + muestras(c.sonido_s), cam.end(), 0.0f);
    // Five extra seconds of room noise keep recorder sound after the last window, even when that
    // window is moved by 1600 samples.
    Muestras pro = fondo(c.off + c.largo_s + 5.0);
    const long long p = muestras(c.off);
    // `corrido` lists only the windows that get a copy. The 9.9 s clip has four entries because a
    // fifth window would end at 10 s, past the end of the clip.
    for (std::size_t v = 0; v < c.corrido.size(); ++v) {
      const long long k = static_cast<long long>(v) * muestras(2.0);
      poner(pro, Vista(cam).subspan(static_cast<std::size_t>(k), static_cast<std::size_t>(muestras(2.0))),
            p + k + c.corrido[v]);
    }
    EXPECT_EQ(picos_unicos(cam, pro, c.off), c.esperado) << c.nombre;
  }
}

TEST(PicosUnicos, VentanaEnElPisoDeSilencioNoCuenta) {
  // Five windows, the third of them very quiet in the camera (loud in the recorder): at an RMS
  // of exactly the floor it is skipped and four sharp windows are too few; just above it counts.
  const Muestras cam0 = ruido(static_cast<std::size_t>(muestras(10.0)), 3);
  Muestras pro = fondo(20.0);
  poner(pro, cam0, muestras(5.0));
  // Returns a copy of the camera clip with seconds 4 to 6, the third window, scaled so that its
  // RMS is `objetivo` or a hair less.
  auto con_tercera = [&](double objetivo) {
    Muestras cam = cam0;
    const auto i0 = static_cast<std::size_t>(muestras(4.0)), n = static_cast<std::size_t>(muestras(2.0));
    double q = 0.0;
    for (std::size_t i = i0; i < i0 + n; ++i) q += static_cast<double>(cam0[i]) * cam0[i];
    double f = objetivo / std::sqrt(q / static_cast<double>(n));
    // Rounding the scaled samples to float can leave the RMS slightly above the target, which
    // would put the window on the wrong side of the floor. Each try lowers the gain by one part in
    // ten million. Even 200 tries take off about 0.002 %, so a target of 0.000302 stays clearly
    // above 0.0003.
    for (int intento = 0; intento < 200; ++intento) {
      double q2 = 0.0;
      for (std::size_t i = i0; i < i0 + n; ++i) {
        // Scaling starts from `cam0` on each try, so rounding errors do not pile up from one try
        // to the next.
        cam[i] = static_cast<float>(cam0[i] * f);
        q2 += static_cast<double>(cam[i]) * cam[i];
      }
      if (std::sqrt(q2 / static_cast<double>(n)) <= objetivo) break;
      f *= 1.0 - 1e-7;
    }
    return cam;
  };
  EXPECT_FALSE(picos_unicos(con_tercera(0.0003), pro, 5.0));
  EXPECT_TRUE(picos_unicos(con_tercera(0.000302), pro, 5.0));
}

// ---- Short confirmation and the shifted edge ------------------------------------------------------

TEST(ConfirmarCorto, Casos) {
  struct Caso {
    const char* nombre;
    // `donde` is where the clip really lies, `h` the position asked about and `total_s` the
    // recorder's length, all in seconds. With the 3 s clip at 25 and a total of 47.9, only 19.9 s
    // of recorder follow the clip's end at 28, just short of the 20 s needed.
    double largo_s, donde, h, total_s;
    double repetido_en;  // 0: the clip sounds once
    bool confirma;
  };
  const std::vector<Caso> casos = {
      {"dos segundos exactos", 2.0, 25.0, 25.0, 70.0, 0.0, true},
      {"1.99 s: dos ventanas", 1.99, 25.0, 25.0, 70.0, 0.0, false},
      {"h medio segundo antes", 3.0, 25.5, 25.0, 70.0, 0.0, true},
      {"h 1.2 s antes: fuera del radio", 3.0, 26.2, 25.0, 70.0, 0.0, false},
      {"menos de 20 s de grabadora antes de h", 3.0, 19.9, 19.9, 70.0, 0.0, false},
      {"menos de 20 s de grabadora tras el clip", 3.0, 25.0, 25.0, 47.9, 0.0, false},
      {"la misma frase otra vez a 8 s", 3.0, 25.0, 25.0, 70.0, 33.0, false},
  };
  for (const auto& c : casos) {
    const Muestras cam = ruido(static_cast<std::size_t>(muestras(c.largo_s)), 5);
    Muestras pro = fondo(c.total_s);
    poner(pro, cam, muestras(c.donde));
    if (c.repetido_en > 0.0) poner(pro, cam, muestras(c.repetido_en));
    const auto p = confirmar_corto(cam, pro, c.h);
    ASSERT_EQ(p.has_value(), c.confirma) << c.nombre;
    if (p) {
      // Half a sample of tolerance means the answer must be the very sample where the clip was
      // laid, not the hint `h`.
      EXPECT_NEAR(*p, c.donde, 0.5 / FS) << c.nombre;
    }
  }
}

// The recorder `pro` with the pieces [desde, hasta) of `cam` laid `corrido` seconds off `pos`,
// in order (a later piece overwrites an earlier one).
Muestras grabadora_con(const Muestras& cam, double pos, double total,
                       const std::vector<std::tuple<double, double, double>>& piezas) {
  Muestras pro = fondo(total);
  // The shift is added to the piece's own place. With `pos` 25, the piece {7.4, 10.0, -0.4} lands
  // at 32.0, right behind a piece ending at 7.0, and camera seconds 7.0 to 7.4 appear nowhere.
  // That is how a recorder that lost 400 ms is imitated.
  for (const auto& [desde, hasta, corrido] : piezas) poner(pro, tramo_de(cam, desde, hasta), muestras(pos + desde + corrido));
  return pro;
}

TEST(BordeCorrido, Casos) {
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(10.0)), 6);
  struct Caso {
    const char* nombre;
    std::vector<std::tuple<double, double, double>> piezas;
    bool esperado;
  };
  // A shift counts when at least three windows at one end share it: the first 2 s hold three
  // windows, the first 1.5 s just two. The same shift in the middle does not count, nor do end
  // windows that disagree with each other (0.40 against 0.45 s). A clip shifted as a whole counts
  // too, since its ends are shifted.
  const std::vector<Caso> casos = {
      {"tres ventanas corridas 0.4 s al principio", {{0.0, 2.0, 0.4}, {2.0, 10.0, 0.0}}, true},
      {"las mismas en medio", {{0.0, 4.0, 0.0}, {4.0, 6.0, 0.4}, {6.0, 10.0, 0.0}}, false},
      {"solo dos corridas al principio", {{0.0, 1.5, 0.4}, {1.5, 10.0, 0.0}}, false},
      {"tres al final que difieren entre sí", {{0.0, 6.5, 0.0}, {6.5, 8.0, 0.40}, {8.0, 10.0, 0.45}}, false},
      {"la grabadora perdió 400 ms a 3 s del final", {{0.0, 7.0, 0.0}, {7.4, 10.0, -0.4}}, true},
      {"ninguna en su sitio, todas corridas igual", {{0.0, 10.0, 0.4}}, true},
      {"todas en su sitio", {{0.0, 10.0, 0.0}}, false},
  };
  for (const auto& c : casos) EXPECT_EQ(borde_corrido(cam, grabadora_con(cam, 25.0, 40.0, c.piezas), 25.0), c.esperado) << c.nombre;
  // The whole clip is shifted by 0.4 s here, yet 1.5 s is too short to give three windows at an
  // edge, so the answer is no.
  const Muestras corto = ruido(static_cast<std::size_t>(muestras(1.5)), 7);
  EXPECT_FALSE(borde_corrido(corto, grabadora_con(corto, 25.0, 40.0, {{0.0, 1.5, 0.4}}), 25.0));
}

// ---- Onsets ------------------------------------------------------------------------------------

TEST(Onsets, LargoYMedia) {
  const Muestras a = ruido(16000, 8);
  const auto o = _onsets(a);
  // Blocks of 16 samples turn 16000 samples into 1000 means, and each rise compares a mean with
  // the one ten blocks earlier, which leaves 990 values.
  ASSERT_EQ(o.size(), 990u);
  double s = 0.0;
  for (double v : o) s += v;
  EXPECT_NEAR(s / 990.0, 0.0, 1e-12);
  // Under eleven blocks the curve is empty and the delay answers the search limit, as for silence.
  EXPECT_TRUE(_onsets(ruido(175, 9)).empty());
  // 175 samples make ten whole blocks, and a rise needs an eleventh. The answer 1.0 is the
  // `max_tau` passed in, well away from the 0.5 that `respaldo` looks for.
  EXPECT_DOUBLE_EQ(retardo_onsets(ruido(175, 9), ruido(175, 9), FS, 1.0), 1.0);
  const Muestras silencio(32000, 0.0f);
  EXPECT_DOUBLE_EQ(retardo_onsets(silencio, silencio, FS, 1.0), 1.0);
  // A search under one step still searches one step.
  EXPECT_DOUBLE_EQ(retardo_onsets(silencio, silencio, FS, 0.0), 0.001);
}

// The onset curve against numpy computing it from the same samples: whole-stretch FFT bands,
// block means, the centred 11-tap Hann smoothing, the median floor and the rises.
TEST(Onsets, IgualQueNumpy) {
  ::prueba::Carpeta dir;
  const Muestras voz = prueba::leer(prueba::voz(4.0, 12));
  // 50003 is 3125 blocks of 16 plus 3 samples. Those 3 take part in the FFT but must be left out
  // of the block means, and a length that divides evenly would not show the difference.
  Muestras a(voz.begin(), voz.begin() + 50003);  // not a multiple of the block
  {
    // The inner braces close the stream, so the samples are on disk before Python opens the file.
    std::ofstream f(dir / "a.f32", std::ios::binary);
    f.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size() * sizeof(float)));
  }
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  // The test needs /usr/bin/python3 with numpy installed. Without them the exit code is not 0, and
  // the captured error text is shown by the assertion.
  const auto r = plataforma::ejecutar(
      {"/usr/bin/python3", "-c",
       "import numpy as np, sys\n"
       "a = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)\n"
       "fs, sr, paso = 16000, 1000, 10\n"
       "N = len(a); k = max(1, fs // sr)\n"
       "A = np.fft.rfft(a); f = np.arange(len(A)) * fs / N\n"
       "h = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(11) / 10); h = h / h.sum()\n"
       "tot = None\n"
       "for lo, hi in ((300., 700.), (700., 1500.), (1500., 2500.), (2500., 3800.)):\n"
       "    B = A.copy(); B[(f < lo) | (f > hi)] = 0\n"
       "    e = np.abs(np.fft.irfft(B, N))\n"
       "    e = e[:N - N % k].reshape(-1, k).mean(axis=1)\n"
       "    e = np.convolve(e, h, mode='same')\n"
       "    c = np.log(e + 0.05 * np.median(e) + 1e-7)\n"
       "    o = np.maximum(0, c[paso:] - c[:-paso])\n"
       "    tot = o if tot is None else tot + o\n"
       "(tot - tot.mean()).astype(np.float64).tofile(sys.argv[2])\n",
       (dir / "a.f32").string(), (dir / "o.f64").string()},
      op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::ifstream f(dir / "o.f64", std::ios::binary);
  // 3125 block means less the ten-block step give 3115 doubles. A shorter output file makes the
  // read fail, and the assertion after it stops the test.
  std::vector<double> esperado((50003 / 16) - 10);
  f.read(reinterpret_cast<char*>(esperado.data()), static_cast<std::streamsize>(esperado.size() * sizeof(double)));
  ASSERT_TRUE(f);
  const auto o = _onsets(a);
  ASSERT_EQ(o.size(), esperado.size());
  for (std::size_t i = 0; i < o.size(); ++i) ASSERT_NEAR(o[i], esperado[i], 1e-9) << i;
}

TEST(Onsets, PicoParabolico) {
  struct Caso {
    std::vector<double> v;
    std::size_t i;
    double esperado;
  };
  // The expected value is the vertex of the parabola through the peak and its two neighbours. For
  // 1, 3, 2 the offset is 0.5 * (1 - 2) / (1 - 6 + 2) = 1/6 towards the higher neighbour. At
  // either end a neighbour is missing, and on a flat top the divisor is 0, so the plain index
  // comes back.
  const std::vector<Caso> casos = {
      {{1.0, 3.0, 2.0}, 1, 1.0 + 1.0 / 6.0},
      {{2.0, 3.0, 1.0}, 1, 1.0 - 1.0 / 6.0},
      {{3.0, 1.0, 2.0}, 0, 0.0},
      {{1.0, 2.0, 3.0}, 2, 2.0},
      {{3.0, 3.0, 3.0}, 1, 1.0},
  };
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(_pico_fino(c.v, c.i), c.esperado);
}

TEST(Onsets, RetardoDeUnaVozConsigoMisma) {
  const Muestras voz = prueba::leer(prueba::voz(21.0, 11));
  const Muestras a(voz.begin(), voz.begin() + muestras(20.0));
  Muestras b(static_cast<std::size_t>(muestras(20.5)), 0.0f);
  poner(b, a, muestras(0.5));
  // The delay is positive when the second signal hears the sound later, and swapping the arguments
  // flips the sign.
  EXPECT_NEAR(retardo_onsets(a, b, FS, 1.0), 0.5, 0.001);
  EXPECT_NEAR(retardo_onsets(b, a, FS, 1.0), -0.5, 0.001);
  Muestras bajo = b;
  // A tenth of the level must not move the delay. The curve is built from rises of a logarithm
  // whose floor follows the median, so a constant gain nearly cancels out.
  for (float& v : bajo) v *= 0.1f;
  EXPECT_NEAR(retardo_onsets(a, bajo, FS, 1.0), 0.5, 0.001);
}

// ---- Backup confirmation -----------------------------------------------------------------------

TEST(Respaldo, InicioDeLasVentanas) {
  auto en_segundos = [](double largo) {
    std::vector<double> r;
    for (std::size_t k : _inicios_respaldo(static_cast<std::size_t>(muestras(largo)))) r.push_back(static_cast<double>(k) / FS);
    return r;
  };
  std::vector<double> doscientos;
  // 200 s hold 40 starts five seconds apart, of which 24 are kept, spread evenly from first to
  // last. Entry k is k * 39 / 23 rounded down: k = 1 gives 1.69 and so 1, k = 2 gives 3.39 and so
  // 3, k = 23 gives 39.
  for (int i : {0, 1, 3, 5, 6, 8, 10, 11, 13, 15, 16, 18, 20, 22, 23, 25, 27, 28, 30, 32, 33, 35, 37, 39})
    doscientos.push_back(5.0 * i);
  EXPECT_EQ(en_segundos(200.0), doscientos);
  // The spacing shrinks with the clip, from 5 s to 1 s to half a second, so that short clips still
  // get more than one window. At 0.9 s there are none.
  EXPECT_EQ(en_segundos(10.0), (std::vector<double>{0.0, 5.0}));
  EXPECT_EQ(en_segundos(4.0), (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(en_segundos(1.5), (std::vector<double>{0.0, 0.5}));
  EXPECT_TRUE(en_segundos(0.9).empty());
}

// Stands in for the two delay measurements: it counts calls, answers preset delays and notes where
// the views it was given begin. The lambdas hold `this` and references to both signals, so all
// three must outlive the Medidores and stay where they are.
struct Espias {
  int onsets = 0, envolvente = 0;
  // 0.5 is the answer that agrees with the asked position, because `respaldo` starts reading the
  // recorder half a second before it.
  double d_onsets = 0.5, d_envolvente = 0.5;
  std::ptrdiff_t a_desde = -1, b_desde = -1;
  std::size_t a_largo = 0;
  Medidores medidores(const Muestras& cam, const Muestras& pro) {
    Medidores m;
    m.retardo_onsets = [this, &cam, &pro](Vista a, Vista b, int, double max_tau) {
      EXPECT_EQ(max_tau, 1.0);
      ++onsets;
      // Subtracting pointers gives a sample offset only because the views point into the very
      // buffers `cam` and `pro`.
      a_desde = a.data() - cam.data();
      b_desde = b.data() - pro.data();
      a_largo = a.size();
      return d_onsets;
    };
    m.retardo_por_envolvente = [this](Vista, Vista, int, double) {
      ++envolvente;
      return d_envolvente;
    };
    return m;
  }
};

TEST(Respaldo, DelRetardoAlSitio) {
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(12.0)), 12);
  Muestras pro = fondo(40.0);
  poner(pro, cam, muestras(10.0));
  struct Caso {
    double onsets, envolvente;
    bool esperado;
    int envolventes;
  };
  // The onset delay settles the matter when it is close enough to 0.5: 0.53 passes and the
  // envelope is not measured. 0.55 is too far, so the envelope is asked once, and its own value
  // then decides.
  for (const Caso& c : std::vector<Caso>{{0.53, 0.0, true, 0}, {0.55, 0.49, true, 1}, {0.55, 0.55, false, 1}}) {
    Espias e;
    e.d_onsets = c.onsets;
    e.d_envolvente = c.envolvente;
    EXPECT_EQ(respaldo(cam, pro, 10.0, FS, e.medidores(cam, pro)), c.esperado) << c.onsets;
    EXPECT_EQ(e.onsets, 1);
    EXPECT_EQ(e.envolvente, c.envolventes) << c.onsets;
    EXPECT_EQ(e.b_desde, muestras(9.5));
  }
  // The measurements themselves, and a position a tenth of a second off.
  EXPECT_TRUE(respaldo(cam, pro, 10.0));
  Espias e;
  EXPECT_FALSE(respaldo(cam, pro, 10.1, FS, e.medidores(cam, pro)));
  EXPECT_EQ(e.onsets, 0);  // the band check already refused
}

TEST(Respaldo, ClipLargoUsaSuCentroYClipCortoNunca) {
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(400.0)), 13);
  Muestras pro = fondo(420.0);
  poner(pro, cam, muestras(8.0));
  Espias e;
  EXPECT_TRUE(respaldo(cam, pro, 8.0, FS, e.medidores(cam, pro)));
  // Of 400 s only the central 180 s are measured, so they begin at (400 - 180) / 2 = 110 s. In the
  // recorder that is 8 + 110 - 0.5 = 117.5 s.
  EXPECT_EQ(e.a_desde, muestras(110.0));
  EXPECT_EQ(e.a_largo, static_cast<std::size_t>(muestras(180.0)));
  EXPECT_EQ(e.b_desde, muestras(8.0 + 110.0 - 0.5));

  const Muestras corto = ruido(static_cast<std::size_t>(muestras(1.5)), 14);
  Muestras pro2 = fondo(30.0);
  poner(pro2, corto, muestras(10.0));
  Espias e2;
  // The clip does lie at second 10, but 1.5 s is too short for the backup, which refuses before
  // measuring onsets.
  EXPECT_FALSE(respaldo(corto, pro2, 10.0, FS, e2.medidores(corto, pro2)));
  EXPECT_EQ(e2.onsets, 0);
}

// ---- The rules -----------------------------------------------------------------------------------

struct MedirEspia {
  // Replaces `medir_clip` with a canned answer and keeps the position and recorder length it
  // received. `respuesta` is read at call time through `this`, so the struct must stay alive as
  // long as the Medidores is used.
  int llamadas = 0;
  double recibido = 0.0;
  std::size_t pro_largo = 0;
  Json respuesta;
  Medidores medidores() {
    Medidores m;
    m.medir_clip = [this](Vista, Vista pro, double off0, int, std::optional<double>) {
      ++llamadas;
      recibido = off0;
      pro_largo = pro.size();
      return respuesta;
    };
    return m;
  }
};

TEST(ReglaEstricta, CortosSinMedirClip) {
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(9.99)), 15);
  Muestras pro = fondo(70.0);
  poner(pro, cam, muestras(25.0));
  // Under 10 s the strict rule must give exactly what `confirmar_corto` gives, be it a position or
  // nothing, without calling `medir_clip`.
  for (double h : {25.0, 25.6, 27.0}) {
    MedirEspia m;
    EXPECT_EQ(regla_estricta(cam, pro, h, FS, std::nullopt, m.medidores()), confirmar_corto(cam, pro, h)) << h;
    EXPECT_EQ(m.llamadas, 0);
  }
  // Exactly 10 s is already long enough for `medir_clip`. Its call is what matters here, so the
  // returned position is ignored.
  const Muestras diez = ruido(static_cast<std::size_t>(muestras(10.0)), 15);
  MedirEspia m;
  m.respuesta = {{"ok", false}, {"pos_s", nullptr}, {"motivo", "x"}};
  regla_estricta(diez, pro, 25.0, FS, std::nullopt, m.medidores());
  EXPECT_EQ(m.llamadas, 1);
}

TEST(ReglaEstricta, LaMedicionDebeCerrarCercaYUnica) {
  // 21 s is past the length up to which the short confirmation can step in, so a refused
  // measurement stays refused.
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(21.0)), 16);
  Muestras pro = fondo(90.0);
  poner(pro, cam, muestras(41.05));
  struct Caso {
    const char* nombre;
    double h;
    Json respuesta;
    bool acepta;
  };
  // The sound lies at 41.05, so `h` 40.0 is 1.05 s away and accepted, while 39.99 is 1.06 s away
  // and refused. A non-empty `tramos` means the clip fell into pieces with different places. In
  // the last case 42.0 is near `h`, yet the audio does not match there, so a closed measurement
  // alone is not enough.
  const std::vector<Caso> casos = {
      {"a 1.05 s exactos", 40.0, {{"ok", true}, {"pos_s", 41.05}, {"motivo", ""}}, true},
      {"a 1.06 s", 39.99, {{"ok", true}, {"pos_s", 41.05}, {"motivo", ""}}, false},
      {"con tramos", 41.0, {{"ok", true}, {"pos_s", 41.05}, {"motivo", ""}, {"tramos", {{0.0, 5.0, 41.05}, {5.0, 21.0, 41.45}}}}, false},
      {"tramos vacíos", 41.0, {{"ok", true}, {"pos_s", 41.05}, {"motivo", ""}, {"tramos", Json::array()}}, true},
      {"sin cerrar", 41.0, {{"ok", false}, {"pos_s", 41.05}, {"motivo", "x"}}, false},
      {"sin posición", 41.0, {{"ok", true}, {"pos_s", nullptr}, {"motivo", ""}}, false},
      {"el sonido no está ahí", 41.5, {{"ok", true}, {"pos_s", 42.0}, {"motivo", ""}}, false},
  };
  for (const auto& c : casos) {
    MedirEspia m;
    m.respuesta = c.respuesta;
    const auto p = regla_estricta(cam, pro, c.h, FS, 0.04, m.medidores());
    EXPECT_EQ(m.recibido, c.h);
    ASSERT_EQ(p.has_value(), c.acepta) << c.nombre;
    if (p) {
      EXPECT_DOUBLE_EQ(*p, 41.05);
    }
  }
}

TEST(ReglaEstricta, HastaVeinteSegundosDecideLaConfirmacionCorta) {
  for (double largo : {15.0, 20.0, 20.1}) {
    const Muestras cam = ruido(static_cast<std::size_t>(muestras(largo)), 17);
    Muestras pro = fondo(90.0);
    poner(pro, cam, muestras(30.0));
    MedirEspia m;
    m.respuesta = {{"ok", false}, {"pos_s", nullptr}, {"motivo", "x"}};
    const auto p = regla_estricta(cam, pro, 30.0, FS, std::nullopt, m.medidores());
    // The canned measurement does not close, so any position must come from the short
    // confirmation, which serves up to and including 20.0 s.
    EXPECT_EQ(p.has_value(), largo <= 20.0) << largo;
    if (p) {
      EXPECT_NEAR(*p, 30.0, 0.5 / FS);
    }
  }
}

TEST(ReglaHeredada, LeeAlrededorDeHYContestaEnSegundosDelArchivo) {
  ::prueba::Carpeta dir;
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(12.0)), 18);
  Muestras pro = fondo(200.0);
  poner(pro, cam, muestras(10.0));
  poner(pro, cam, muestras(150.0));
  const auto ruta = dir / "grabadora.wav";
  prueba::escribir_wav(ruta, pro, FS);
  struct Caso {
    double h, base;
  };
  // Reading starts 36.05 s before `h`, or at the start of the file when `h` is smaller than that.
  // For 150 the base is 113.95, and `medir_clip` must be handed 36.05, the position within the
  // part read.
  for (const Caso& c : std::vector<Caso>{{10.0, 0.0}, {150.0, 150.0 - 36.05}}) {
    MedirEspia m;
    // The measurement answers relative to the part read, and the rule has to add `base` to get
    // back to seconds of the file.
    m.respuesta = {{"ok", true}, {"pos_s", c.h - c.base}, {"motivo", ""}};
    const auto p = _confirmar_heredado(cam, ruta, c.h, FS, std::nullopt, m.medidores());
    EXPECT_NEAR(m.recibido, c.h - c.base, 1e-9);
    ASSERT_TRUE(p) << c.h;
    EXPECT_NEAR(*p, c.h, 1e-9);
    if (c.base > 0.0) {
      // The part read spans the 12 s clip plus 36.05 s on each side, 84.1 s in total. Near the
      // start of the file the left side is cut short, so the length is checked for the later
      // position only.
      EXPECT_EQ(m.pro_largo, static_cast<std::size_t>(muestras(12.0 + 72.1)));
    }
  }
  MedirEspia m;
  // A file that cannot be read gives no position, and nothing is measured.
  EXPECT_FALSE(_confirmar_heredado(cam, dir / "no_existe.wav", 10.0, FS, std::nullopt, m.medidores()));
  EXPECT_EQ(m.llamadas, 0);
}

TEST(ReglaCorta, LargosAdmitidos) {
  for (double largo : {1.99, 2.0, 60.0, 60.01}) {
    const Muestras cam = ruido(static_cast<std::size_t>(muestras(largo)), 19);
    Muestras pro = fondo(LEER_CORTO_S * 2 + largo + 1.0);
    poner(pro, cam, muestras(LEER_CORTO_S));
    // The hint is 12 s off, far beyond the radius of `confirmar_corto`, so the rule has to find
    // the place by itself. Lengths of exactly 2 s and 60 s are still admitted.
    const auto p = regla_corta(cam, pro, LEER_CORTO_S + 12.0);
    EXPECT_EQ(p.has_value(), largo >= 2.0 && largo <= 60.0) << largo;
    if (p) {
      EXPECT_NEAR(*p, LEER_CORTO_S, 0.5 / FS);
    }
  }
}

TEST(ReglaCorta, RechazaUnSaltoEnElBorde) {
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(20.0)), 20);
  const double pos = LEER_CORTO_S;
  // Camera seconds 17.0 to 17.4 are missing from the recorder, and the last 2.6 s sit 0.4 s early.
  const Muestras pro = grabadora_con(cam, pos, LEER_CORTO_S * 2 + 21.0, {{0.0, 17.0, 0.0}, {17.4, 20.0, -0.4}});
  const auto p = confirmar_corto(cam, pro, pos);
  // The short confirmation accepts this clip by itself. The refusal comes from `borde_corrido`,
  // which `regla_corta` must also consult.
  ASSERT_TRUE(p);
  EXPECT_TRUE(borde_corrido(cam, pro, *p));
  EXPECT_FALSE(regla_corta(cam, pro, pos - 5.0));
}

TEST(ConfirmarPorSonido, PideElRespaldoCompleto) {
  const Muestras cam = ruido(static_cast<std::size_t>(muestras(12.0)), 21);
  Muestras pro = fondo(80.0);
  poner(pro, cam, muestras(30.0));
  // The strict rule accepts in both rounds. With both delays at 0.9 the backup disagrees, and that
  // alone has to turn the answer into a refusal.
  for (double d : {0.5, 0.9}) {
    MedirEspia m;
    m.respuesta = {{"ok", true}, {"pos_s", 30.0}, {"motivo", ""}};
    Espias e;
    e.d_onsets = e.d_envolvente = d;
    Medidores med = e.medidores(cam, pro);
    // The copied function still points at `m`, which therefore has to live until the call is over.
    med.medir_clip = m.medidores().medir_clip;
    const auto p = confirmar_por_sonido(cam, pro, 30.2, FS, 1.0 / 30.0, med);
    EXPECT_EQ(p.has_value(), d == 0.5) << d;
  }
  MedirEspia m;
  m.respuesta = {{"ok", false}, {"pos_s", nullptr}, {"motivo", "x"}};
  Espias e;
  Medidores med = e.medidores(cam, pro);
  med.medir_clip = m.medidores().medir_clip;
  // The strict rule refuses (the measurement did not close, and the short confirmation finds
  // nothing within its radius of h): the backup is never measured.
  EXPECT_FALSE(confirmar_por_sonido(cam, pro, 33.0, FS, std::nullopt, med));
  EXPECT_EQ(e.onsets, 0);
}

}  // namespace
}  // namespace velandra

namespace velandra {
namespace {

// Speech through two rooms: the camera and the recorder each with their own noise, the recorder
// 10 s late and 6 dB down; a 25 s camera clip from second 20 sounds at recorder second 30. The
// same recorder with 400 ms lost at source second 30 breaks the clip in two.
TEST(ReglasConVoz, GrabadoraGenerada) {
  prueba::Pista p_cam;
  p_cam.segundos = 90.0;
  p_cam.semilla = 4;
  p_cam.ruido = 1;
  // Copying the camera's settings keeps the same speech seed, so the two tracks differ just in
  // delay, level and noise.
  prueba::Pista p_pro = p_cam;
  p_pro.retraso_muestras = 10 * 48000;
  p_pro.ganancia_db = -6.0;
  p_pro.ruido = 2;
  const Muestras cam_todo = prueba::leer(prueba::pista(p_cam));
  const Muestras pro = prueba::leer(prueba::pista(p_pro));
  const Muestras cam(cam_todo.begin() + muestras(20.0), cam_todo.begin() + muestras(45.0));

  const auto estricta = regla_estricta(cam, pro, 30.3);
  ASSERT_TRUE(estricta);
  EXPECT_NEAR(*estricta, 30.0, 0.001);
  const auto sonido = confirmar_por_sonido(cam, pro, 30.3);
  ASSERT_TRUE(sonido);
  EXPECT_NEAR(*sonido, 30.0, 0.001);
  EXPECT_FALSE(regla_estricta(cam, pro, 31.5));  // beyond the radius, and too long to confirm short

  const Muestras corto(cam.begin(), cam.begin() + muestras(8.0));
  // The hint is 10 s away from the true place, a distance `regla_corta` has to cover by its own
  // search.
  const auto c = regla_corta(corto, pro, 40.0);
  ASSERT_TRUE(c);
  EXPECT_NEAR(*c, 30.0, 0.001);

  prueba::Pista p_corte = p_pro;
  // Source second 30 is 10 s into the clip, so its first 10 s fit position 30.0 and the remaining
  // 15 s lie 0.4 s earlier. Both rules must refuse, even when asked about the exact start.
  p_corte.corte_desde = 30.0;
  p_corte.corte_largo = 0.4;
  const Muestras cortada = prueba::leer(prueba::pista(p_corte));
  EXPECT_FALSE(regla_estricta(cam, cortada, 30.0));
  EXPECT_FALSE(confirmar_por_sonido(cam, cortada, 30.0));
}

}  // namespace
}  // namespace velandra
