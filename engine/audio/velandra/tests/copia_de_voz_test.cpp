// The corrected copy against a recorder made the way a real one drifts: speech over noise on the
// camera clock, stretched 60 ppm longer by sox, with a lost and a repeated stretch spliced in.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "herramientas/registro.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/copias.h"
#include "velandra/por_clip.h"
#include "velandra/registro.h"
#include "velandra/saltos.h"
#include "velandra/senal.h"

namespace velandra {
namespace {

using herramientas::Json;
constexpr int SR = 48000;
constexpr double PPM = 60.0;
constexpr double K = 1.0 + PPM * 1e-6;
constexpr long long PERDIDA_J = 6 * SR, PERDIDA_N = SR / 2;          // recorder sample, samples lost
constexpr long long REPETIDO_J = 13 * SR, REPETIDO_N = 3 * SR / 10;  // recorder sample, samples written twice

void correr(const std::vector<std::string>& argv) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar(argv, op);
  if (r.codigo != 0) throw std::runtime_error(argv[0] + ": " + r.error);
}

std::string numero(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

Muestras leer(const fs::path& p) {
  auto m = pcm(p, 0.0, std::nullopt, SR);
  if (!m) throw std::runtime_error("no se leyó " + p.string());
  return *m;
}

// Writes 32-bit float mono samples as a WAV through ffmpeg.
void escribir_f32(const Muestras& x, const fs::path& p) {
  const fs::path crudo = p.string() + ".f32";
  std::ofstream(crudo, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), 4 * x.size());
  correr({herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y", "-f", "f32le", "-ar", std::to_string(SR),
          "-ac", "1", "-i", "file:" + crudo.string(), "-c:a", "pcm_f32le", "file:" + p.string()});
  fs::remove(crudo);
}

// The lag (samples, within ±`radio`) at which `copia` best matches `fuente` over [a, b) seconds:
// plain cross-correlation, no whitening.
long long desfase(const Muestras& copia, const Muestras& fuente, double a, double b, long long radio = 100) {
  const auto i0 = static_cast<long long>(a * SR), i1 = static_cast<long long>(b * SR);
  long long mejor = 0;
  double max = -1e300;
  for (long long l = -radio; l <= radio; ++l) {
    double s = 0;
    for (long long i = i0; i < i1; ++i) s += static_cast<double>(copia[i + l]) * fuente[i];
    if (s > max) max = s, mejor = l;
  }
  return mejor;
}

// Energy of `x` between `f0` and `f1` Hz under a Hann window.
double energia_banda(std::span<const double> x, double f0, double f1) {
  std::vector<double> w(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    w[i] = x[i] * 0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(x.size())));
  const std::size_t n = herramientas::potencia_de_dos(x.size());
  const auto X = herramientas::rfft(std::span<const double>(w), n);
  double e = 0;
  for (std::size_t k = 0; k < X.size(); ++k) {
    const double f = static_cast<double>(k) * SR / static_cast<double>(n);
    if (f >= f0 && f < f1) e += std::norm(X[k]);
  }
  return e;
}

// The copy's residual against the source between 8 and 12 kHz over [a, b) seconds, in dB.
double residuo_db(const Muestras& copia, const Muestras& fuente, double a, double b) {
  const auto i0 = static_cast<std::size_t>(a * SR), i1 = static_cast<std::size_t>(b * SR);
  std::vector<double> e(i1 - i0), s(i1 - i0);
  for (std::size_t i = i0; i < i1; ++i) {
    e[i - i0] = static_cast<double>(copia[i]) - fuente[i];
    s[i - i0] = fuente[i];
  }
  return 10 * std::log10(energia_banda(e, 8000, 12000) / energia_banda(s, 8000, 12000));
}

class CopiaDeVoz : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carpeta_ = new prueba::Carpeta();
    const prueba::Carpeta& c = *carpeta_;
    // The camera-clock sound: 20 s of speech over white noise, 48 kHz float.
    correr({"espeak-ng", "-w", (c / "voz.wav").string(),
            "The camera clock is the one the cut follows. The recorder drifts away from it, a few samples "
            "every minute, and loses or repeats a little of what it hears. Its copy must line up again, "
            "from the first word to the last one, over this steady noise."});
    correr({herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y", "-i", "file:" + (c / "voz.wav").string(),
            "-f", "lavfi", "-i", "anoisesrc=c=white:a=0.05:r=48000:d=20:seed=7", "-filter_complex",
            "[0:a]aresample=48000,apad[v];[v][1:a]amix=inputs=2:duration=shortest:normalize=0", "-t", "20", "-ac",
            "1", "-c:a", "pcm_f32le", "file:" + (c / "fuente.wav").string()});
    // The recorder's clock runs fast: the same sound takes 60 ppm more samples.
    correr({"sox", "-q", (c / "fuente.wav").string(), "-e", "floating-point", "-b", "32",
            (c / "estirada.wav").string(), "speed", numero(1.0 / K), "rate", "-v", "48000"});
    const Muestras estirada = leer(c / "estirada.wav");
    // Sample n of the recorder holds sample n + corrido of the stretched sound.
    Muestras grabadora;
    grabadora.reserve(estirada.size());
    for (long long n = 0;; ++n) {
      long long corrido = 0;
      if (n >= PERDIDA_J) corrido += PERDIDA_N;
      if (n >= REPETIDO_J) corrido -= REPETIDO_N;
      if (n + corrido >= static_cast<long long>(estirada.size())) break;
      grabadora.push_back(estirada[n + corrido]);
    }
    escribir_f32(grabadora, c / "ZOOM0007.wav");
    largo_grabadora_ = static_cast<long long>(grabadora.size());
  }
  static void TearDownTestSuite() {
    delete carpeta_;
    carpeta_ = nullptr;
  }
  void SetUp() override {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("velandra", [this](Nivel n, const std::string& l) {
          if (n == Nivel::debug) debug_.push_back(l);
        }));
    fijar_salida_avisos([](const std::string&) {});
  }
  void TearDown() override {
    herramientas::fijar_registro_del_proceso({});
    fijar_salida_avisos({});
  }

  static const Json& saltos() {
    static const Json s = {{static_cast<double>(PERDIDA_J) / SR, static_cast<double>(PERDIDA_N) / SR},
                           {static_cast<double>(REPETIDO_J) / SR, -static_cast<double>(REPETIDO_N) / SR}};
    return s;
  }
  static fs::path grabadora() { return *carpeta_ / "ZOOM0007.wav"; }

  static prueba::Carpeta* carpeta_;
  static long long largo_grabadora_;
  std::vector<std::string> debug_;
};

prueba::Carpeta* CopiaDeVoz::carpeta_ = nullptr;
long long CopiaDeVoz::largo_grabadora_ = 0;

TEST_F(CopiaDeVoz, SigueALaFuenteEnTodaSuLongitud) {
  const fs::path destino = *carpeta_ / "velandra/ZOOM0007_corregido.wav";
  const double dur = static_cast<double>(largo_grabadora_) / SR;
  ASSERT_EQ(preparar_audio_corregido(grabadora(), destino, PPM, dur, saltos()), destino)
      << (debug_.empty() ? "" : debug_.back());
  EXPECT_EQ(_formato_audio(destino), (FormatoAudio{SR, 1, "pcm_s24le"}));

  const Muestras copia = leer(destino), fuente = leer(*carpeta_ / "fuente.wav");
  const double previsto = static_cast<double>(largo_grabadora_ + PERDIDA_N - REPETIDO_N) / K;
  EXPECT_NEAR(static_cast<double>(copia.size()), previsto, 1.0);

  // Copy seconds of the two dropouts (the camera clock's).
  const double t1 = static_cast<double>(PERDIDA_J) / SR / K;
  const double t2 = static_cast<double>(REPETIDO_J + PERDIDA_N) / SR / K;
  const double fin = static_cast<double>(std::min(copia.size(), fuente.size())) / SR;
  struct Tramo {
    const char* nombre;
    double a, b;
  };
  const Tramo tramos[] = {{"inicio", 0.3, 1.3},
                          {"antes de la perdida", t1 - 1.1, t1 - 0.1},
                          {"despues de la perdida", t1 + 0.6, t1 + 1.6},
                          {"antes de la repeticion", t2 - 1.1, t2 - 0.1},
                          {"despues de la repeticion", t2 + 0.1, t2 + 1.1},
                          {"final", fin - 1.3, fin - 0.3}};
  for (const auto& t : tramos) {
    EXPECT_LE(std::abs(desfase(copia, fuente, t.a, t.b)), 2) << t.nombre;
    EXPECT_LT(residuo_db(copia, fuente, t.a, t.b), -60.0) << t.nombre;
  }
}

TEST_F(CopiaDeVoz, UnClipMedidoEnLaGrabadoraCaeEnSuSegundoDeLaFuente) {
  const Muestras fuente = leer(*carpeta_ / "fuente.wav"), grab = leer(grabadora());
  // Clips that start at these camera seconds: before the loss, between the dropouts, after both.
  const double inicios[] = {2.5, 9.0, 16.0};
  Json por_clip = Json::object();
  for (const double s : inicios) {
    const Vista clip(fuente.data() + static_cast<std::size_t>(s * SR), 2 * SR);
    // Searched where the recorder would hold it with neither drift nor dropouts, ±1 s.
    const auto desde = static_cast<std::size_t>((s - 1.0) * SR);
    const auto [pos, nitidez] = ubicar(clip, Vista(grab.data() + desde, 4 * SR), SR);
    ASSERT_GT(nitidez, 0.0) << s;
    por_clip["C" + std::to_string(static_cast<int>(s)) + ".MP4"] = {{"ok", true},
                                                                     {"pos_s", s - 1.0 + pos}};
  }
  const Json ficha = {{"factor_copia", K}, {"sincronia", {{"saltos", saltos()}, {"por_clip", por_clip}}}};
  const Json p = posiciones_en_copia(ficha);
  ASSERT_EQ(p.size(), 3u);
  for (const double s : inicios) {
    const std::string clip = "C" + std::to_string(static_cast<int>(s)) + ".MP4";
    EXPECT_NEAR(p[clip].get<double>(), s, 0.001) << clip;
  }
}

}  // namespace
}  // namespace velandra
