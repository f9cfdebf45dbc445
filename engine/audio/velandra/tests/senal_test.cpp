/*
 * Checks delay estimation between two signals, the search for a clip inside a longer recording,
 * and decoding through an ffmpeg process. The signal tests shift noise or speech by a known amount
 * and expect that amount back, together with a sharpness that tells a real peak from none. The
 * decoding tests put a shell script in ffmpeg's place or hide it, then look at the samples, the
 * arguments and the debug lines. They touch state shared by the whole process: environment,
 * working directory, log and interrupt flag.
 */
#include "herramientas/registro.h"
#include "velandra/senal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "fixturas.h"
#include "plataforma/interrupcion.h"
#include "velandra/blanqueo.h"
#include "velandra/registro.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;

// The seed fixes the sequence for one standard library, but normal_distribution may differ between
// libraries, so the tests rely on lags and not on sample values.
Muestras ruido(std::size_t n, unsigned semilla, float amplitud = 0.3f) {
  std::mt19937 g(semilla);
  std::normal_distribution<float> d(0.0f, amplitud);
  Muestras x(n);
  for (float& v : x) v = d(g);
  return x;
}

// b[s] = a[s − k] (zero before), same length as a plus `extra`.
Muestras retrasada(const Muestras& a, long k, std::size_t extra = 0) {
  Muestras b(a.size() + extra, 0.0f);
  for (std::size_t s = 0; s < b.size(); ++s) {
    // Signed arithmetic is needed here because s - k can be negative. A negative k moves the
    // signal earlier: its first samples are lost and the end is filled with zeros.
    const long i = static_cast<long>(s) - k;
    if (i >= 0 && i < static_cast<long>(a.size())) b[s] = a[static_cast<std::size_t>(i)];
  }
  return b;
}

TEST(GccPhat, RetardoConocidoEnMuestras) {
  const Muestras a = ruido(16000, 1);
  // A positive lag means that the second signal comes later: 1234 samples at 16 kHz are 0.077125
  // s. With -37 it comes earlier.
  for (long k : {0L, 160L, -37L, 1234L}) {
    const auto c = gcc_phat_unico(a, retrasada(a, k), FS);
    EXPECT_DOUBLE_EQ(c.retardo_s, static_cast<double>(k) / FS) << k;
    EXPECT_GT(c.nitidez, MIN_NITIDEZ_TOMA) << k;
    const auto [r, n] = gcc_phat(a, retrasada(a, k), FS);
    EXPECT_EQ(r, c.retardo_s);
    EXPECT_EQ(n, c.nitidez);
  }
  EXPECT_DOUBLE_EQ(gcc_phat_unico(a, retrasada(a, 160)).retardo_s, 0.01);
}

TEST(GccPhat, RetardoMayorQueLaBusquedaNoSeEncuentra) {
  const Muestras a = ruido(16000, 2);
  // 3200 samples are 0.2 s, outside the 0.1 s search. The peak found then means nothing, so only
  // its range is checked.
  const auto c = gcc_phat_unico(a, retrasada(a, 3200), FS, 0.1);
  EXPECT_LE(std::abs(c.retardo_s), 0.1);
  EXPECT_NE(c.retardo_s, 0.2);
}

// Direct correlation of the mean-removed signals: with beta 0 and no band the transform must give
// the same lag, sharpness and rival ratio.
TEST(GccPhat, SinBlanqueoEsLaCorrelacionDirecta) {
  const int fs = 2000;
  Muestras a = ruido(1000, 3), b = retrasada(a, 250, 200);
  // Gain, a constant offset and a weak sine make b more than a plain copy. The offset would tilt
  // the sums below if the means were not removed.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.5f * b[i] + 0.1f + 0.05f * std::sin(0.37f * static_cast<float>(i));
  auto media = [](const Muestras& x) {
    double s = 0;
    for (float f : x) s += f;
    return s / static_cast<double>(x.size());
  };
  const double ma = media(a), mb = media(b);
  const long lim = 800;
  std::vector<double> v;
  for (long lag = -lim; lag <= lim; ++lag) {
    double s = 0;
    for (long j = 0; j < static_cast<long>(b.size()); ++j) {
      // Here a's index is b's index plus lag, so a b that is 250 samples late peaks at lag -250.
      // That is index 550 of v, and (800 - 550) / 2000 gives the expected 0.125 s.
      const long i = j + lag;
      if (i >= 0 && i < static_cast<long>(a.size())) s += (a[static_cast<std::size_t>(i)] - ma) * (b[static_cast<std::size_t>(j)] - mb);
    }
    v.push_back(s);
  }
  const std::size_t i = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  const std::size_t ex = 10, sep = 300;
  std::vector<double> resto, lejos;
  for (std::size_t j = 0; j < v.size(); ++j) {
    // The excluded range is half open, from i - ex to i + ex - 1, so 540 to 559 for a peak at 550.
    // Adding ex on the left side avoids an unsigned wrap when i is smaller than ex.
    if (j + ex < i || j >= i + ex) resto.push_back(v[j]);
    if (j + sep < i || j >= i + sep) lejos.push_back(v[j]);
  }
  const double nit = v[i] / herramientas::desviacion(resto);
  const double riv = *std::max_element(lejos.begin(), lejos.end()) / v[i];

  const auto c = gcc_phat_unico(a, b, fs, 0.4, 0.0, std::nullopt);
  EXPECT_DOUBLE_EQ(c.retardo_s, (static_cast<double>(lim) - static_cast<double>(i)) / fs);
  EXPECT_DOUBLE_EQ(c.retardo_s, 0.125);
  EXPECT_NEAR(c.nitidez, nit, 1e-6 * nit);
  EXPECT_NEAR(c.rival, riv, 1e-6);
}

TEST(GccPhat, CasosLimite) {
  // Nothing at all: no transform, all zero.
  const auto z = gcc_phat_unico({}, {});
  EXPECT_EQ(z.retardo_s, 0.0);
  EXPECT_EQ(z.nitidez, 0.0);
  EXPECT_EQ(z.rival, 0.0);
  // Silence: a flat correlation gives the most negative lag, no sharpness, no rival.
  const Muestras s(8000, 0.0f), a = ruido(8000, 4);
  const auto q = gcc_phat_unico(s, a, FS, 0.1);
  // All values tie, so the first index wins: (1600 - 0) / 16000 = 0.1. The most negative lag thus
  // comes out as a positive delay.
  EXPECT_DOUBLE_EQ(q.retardo_s, 0.1);
  EXPECT_EQ(q.nitidez, 0.0);
  EXPECT_EQ(q.rival, 0.0);
  // A window under one lag: only lag 0.
  EXPECT_EQ(gcc_phat_unico(a, retrasada(a, 5), FS, 0.00001).retardo_s, 0.0);
  // 3201 lags with the peak at 0: nothing lies 0.15 s away, the rival ratio is 0.
  const auto u = gcc_phat_unico(a, a, FS, 0.1);
  EXPECT_EQ(u.retardo_s, 0.0);
  // The peak sits at index 1600 of 0 to 3200, and the 2400 samples excluded on either side cover
  // the whole range.
  EXPECT_EQ(u.rival, 0.0);
  // A search wider than the transform holds stays inside it.
  const Muestras corta = ruido(100, 5);
  const auto w = gcc_phat_unico(corta, retrasada(corta, 3), FS, 5.0);
  EXPECT_DOUBLE_EQ(w.retardo_s, 3.0 / FS);
}

TEST(GccPhat, BordesDeLaBandaQuedanDentro) {
  struct Caso {
    double desde, hasta;
    int fs;
    std::size_t n, k0, k1;
  };
  for (Caso c : {Caso{200, 3800, 12800, 64, 1, 20}, Caso{200.5, 3799, 12800, 64, 2, 19},
                 Caso{200, 3800, 16000, 1 << 20, 13108, 249037}, Caso{0, 1e9, 16000, 8, 0, 5}}) {
    // The low edge rounds up and the high edge rounds down, and k1 is one past the last bin. For
    // 200.5 and 3799 Hz, with 200 Hz per bin, 1.0025 becomes 2 and 18.995 becomes 18, so k1 is 19.
    // An upper edge beyond the spectrum stops at its n / 2 + 1 bins.
    const auto [k0, k1] = bins_de_banda(c.desde, c.hasta, c.fs, c.n, c.n / 2 + 1);
    EXPECT_EQ(k0, c.k0) << c.desde << " " << c.n;
    EXPECT_EQ(k1, c.k1) << c.hasta << " " << c.n;
  }
}

TEST(Envolvente, LargoYMedia) {
  const Muestras a = ruido(1000, 6);
  const auto e = envolvente_voz(a, FS, 1000);
  // One envelope step takes 16 samples, and 1000 / 16 = 62.5 keeps the 62 full steps. Ten samples
  // do not fill one, hence the empty result below.
  ASSERT_EQ(e.size(), 62u);
  double s = 0;
  for (double v : e) s += v;
  EXPECT_NEAR(s / 62.0, 0.0, 1e-12);
  EXPECT_TRUE(envolvente_voz(Muestras(10, 0.1f), FS, 1000).empty());
}

TEST(Envolvente, RetardoConFraccionDeMuestra) {
  const Muestras voz = prueba::leer(prueba::voz(12.0, 3));
  // 24 samples at 16 kHz = 1.5 envelope steps.
  const double r = retardo_por_envolvente(voz, retrasada(voz, 24), FS, MARGEN_TOMA_S);
  // The tolerance is under half a step of 1 ms, so an answer of 1 or 2 whole steps would fail. The
  // lag has to be interpolated between steps.
  EXPECT_NEAR(r, 0.0015, 0.0003);
  EXPECT_NEAR(retardo_por_envolvente(voz, retrasada(voz, -800), FS, MARGEN_TOMA_S), -0.05, 0.0003);
}

TEST(Suavizar, RampasYCasosCortos) {
  const float tres[] = {1.f, 2.f, 3.f};
  const auto t = suavizar_bordes(Vista(tres), FS);
  EXPECT_EQ(std::vector<double>(t.begin(), t.end()), (std::vector<double>{1, 2, 3}));
  const float cuatro[] = {1.f, 2.f, 3.f, 4.f};
  const auto c = suavizar_bordes(Vista(cuatro), 20);
  // At rate 20 the default 0.1 s ramp is 2 samples long, going from 0 to 1: the outer samples
  // become 0 and the inner ones keep their values. Three samples or fewer come back unchanged.
  EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{0, 2, 3, 0}));
  // Ramps longer than half meet in the middle: 10 samples, k = 5.
  const Muestras uno(10, 1.0f);
  const auto m = suavizar_bordes(uno, 1000, 1.0);
  EXPECT_EQ(m[0], 0.0);
  EXPECT_EQ(m[4], 1.0);
  EXPECT_EQ(m[5], 1.0);
  EXPECT_EQ(m[9], 0.0);
  EXPECT_NEAR(m[2], 0.5, 1e-12);
  // The default 0.1 s at 16 kHz: 1600 samples each side, the middle untouched.
  const Muestras largo(8000, 1.0f);
  const auto l = suavizar_bordes(largo, FS);
  EXPECT_EQ(l[1599], 1.0);
  EXPECT_LT(l[1598], 1.0);
  EXPECT_EQ(l[4000], 1.0);
  EXPECT_EQ(l[7999], 0.0);
}

TEST(Ubicar, TrozoCortadoDeLaGrabacion) {
  const Muestras b = prueba::leer(prueba::voz(40.0, 4));
  for (std::size_t t : {std::size_t{1600}, std::size_t{16000 * 17 + 5}}) {
    const Vista a = Vista(b).subspan(t, 16000 * 6);
    const auto [pos, nit] = ubicar(a, b);
    EXPECT_DOUBLE_EQ(pos, static_cast<double>(t) / FS) << t;
    EXPECT_GT(nit, MIN_NITIDEZ_TOMA);
    // A given spectrum that is too short is ignored; a long enough one gives the same answer.
    const auto bs = suavizar_bordes(b, FS);
    const auto corto = herramientas::rfft(std::span<const double>(bs.data(), bs.size()), 1024);
    // Exact equality with the first result shows that the 1024-point spectrum had no influence.
    EXPECT_EQ(ubicar(a, b, FS, BANDA_VOZ, 0.7, corto), std::make_pair(pos, nit));
    const std::size_t n = herramientas::potencia_de_dos(a.size() + b.size()) * 2;
    const auto largo = herramientas::rfft(std::span<const double>(bs.data(), bs.size()), n);
    // This transform is longer, so the sharpness need not match to the last bit and only the
    // position is compared.
    EXPECT_DOUBLE_EQ(ubicar(a, b, FS, BANDA_VOZ, 0.7, largo).first, pos);
  }
}

TEST(Ubicar, ClipLargoSeBuscaPorElMedioYSeDaSuSegundoCero) {
  const Muestras voz = prueba::leer(prueba::voz(330.0, 5));
  const Vista cam = Vista(voz).subspan(0, 300 * FS);
  // The recorder holds the clip from its second 12.5.
  Muestras pro(static_cast<std::size_t>(12.5 * FS), 0.0f);
  pro.insert(pro.end(), voz.begin(), voz.end());
  const auto [pos, nit] = ubicar_clip(cam, pro, 20.0);
  // The guess of 20 s is 7.5 s off. The returned position is where the clip's second 0 falls, even
  // though the search uses a stretch from its middle.
  EXPECT_NEAR(pos, 12.5, 1e-9);
  EXPECT_GT(nit, MIN_NITIDEZ_TOMA);
  // off0 less than the radius after the start: the search starts at second 0.
  const auto [p2, n2] = ubicar_clip(Vista(voz).subspan(0, 40 * FS), pro, 3.0);
  EXPECT_NEAR(p2, 12.5, 1e-9);
  EXPECT_GT(n2, MIN_NITIDEZ_TOMA);
}

TEST(Ubicar, NadaQueMedir) {
  const Muestras silencio(10 * FS, 0.0f), pro = ruido(60 * FS, 7);
  // When there is nothing to measure, the guess comes back unchanged with sharpness 0, so callers
  // have to look at the sharpness before they use the position. A guess of 200 s lies beyond the
  // 60 s recording and ends the same way.
  EXPECT_EQ(ubicar_clip(silencio, pro, 5.0), std::make_pair(5.0, 0.0));
  const Muestras cam = ruido(10 * FS, 8);
  EXPECT_EQ(ubicar_clip(cam, pro, 200.0), std::make_pair(200.0, 0.0));
}

// ---- decoding -------------------------------------------------------------------------------

using ::prueba::Carpeta;

using ::prueba::Entorno;

// A fake ffmpeg first through RUVO_FFMPEG_DIR.
class FfmpegFalso {
 public:
  FfmpegFalso(const fs::path& carpeta, const std::string& cuerpo) : entorno_("RUVO_FFMPEG_DIR", carpeta.string()) {
    const fs::path s = carpeta / "ffmpeg";
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before it can be run. A new file has no execute permission, which is why chmod
    // follows.
    std::ofstream(s) << "#!/bin/sh\n" << cuerpo << "\n";
    ::chmod(s.c_str(), 0755);
  }

 private:
  Entorno entorno_;
};

void escribir_wav(const fs::path& ruta, const std::vector<std::int16_t>& m, int tasa) {
  std::ofstream f(ruta, std::ios::binary);
  // The bytes go out in host order, which matches WAV's little-endian fields on a little-endian
  // machine.
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t datos = static_cast<std::uint32_t>(m.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus the data, so 32036 for
  // 16000 samples.
  u32(36 + datos);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(tasa));
  u32(static_cast<std::uint32_t>(tasa * 2));
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(datos);
  f.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(datos));
}

// Collects the debug lines of the velandra channel while it lives. The installed callback holds
// this object's address, so the object must not be copied or moved.
struct Registro {
  std::vector<std::string> lineas;
  Registro() {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("velandra", [this](Nivel n, const std::string& l) {
          if (n == Nivel::debug) lineas.push_back(l);
        }));
  }
  // Installs an empty log and not the earlier one, so two of these must not overlap.
  ~Registro() { herramientas::fijar_registro_del_proceso({}); }
};

TEST(Pcm, MuestrasExactasDeUnWav) {
  Carpeta c;
  std::vector<std::int16_t> m = {-32768, 32767, 0, 1, -1, 12345};
  m.resize(16000, 100);
  escribir_wav(c.ruta() / "a.wav", m, 16000);
  const auto r = pcm(c.ruta() / "a.wav");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), m.size());
  // Samples are divided by 32768, which a float holds exactly for 16-bit values. That is why these
  // checks can use plain equality, and why 32767 stays just below 1.
  EXPECT_EQ((*r)[0], -1.0f);
  EXPECT_EQ((*r)[1], 32767.0f / 32768.0f);
  EXPECT_EQ((*r)[2], 0.0f);
  EXPECT_EQ((*r)[5], 12345.0f / 32768.0f);
  // A negative start reads from second 0; a length reads only that stretch.
  EXPECT_EQ(*pcm(c.ruta() / "a.wav", -3.0), *r);
  const auto medio = pcm(c.ruta() / "a.wav", 0.25, 0.5);
  ASSERT_TRUE(medio);
  // 0.5 s at 16 kHz are 8000 samples, starting at sample 4000, well inside the part filled with
  // 100.
  EXPECT_EQ(medio->size(), 8000u);
  EXPECT_EQ((*medio)[0], 100.0f / 32768.0f);
}

TEST(Pcm, SinAudioDaNadaSinLinea) {
  Carpeta c;
  std::ofstream(c.ruta() / "roto.wav") << "no es audio";
  Registro reg;
  EXPECT_FALSE(pcm(c.ruta() / "roto.wav"));
  EXPECT_FALSE(pcm(c.ruta() / "no-existe.wav"));
}

TEST(Pcm, ArgumentosEnNotacionFijaYRutaAbsolutaConFile) {
  Carpeta c;
  // The script writes its arguments one per line, prints five bytes and exits with 3, so one run
  // shows the command line, the odd byte and the failed exit.
  FfmpegFalso f(c.ruta(), "for a in \"$@\"; do echo \"$a\"; done > \"" + (c.ruta() / "args").string() +
                              "\"\nprintf '\\001\\000\\002\\000\\003'\nexit 3");
  Registro reg;
  const fs::path antes = fs::current_path();
  fs::current_path(c.ruta());
  const auto r = pcm("-raro.wav", 0.00001, 0.00002, 8000);
  // Restored before the next ASSERT, which would leave the test on failure with the directory
  // still changed.
  fs::current_path(antes);
  ASSERT_TRUE(r);
  // Five bytes: the odd last byte is dropped; the failed exit keeps what came and is only logged.
  EXPECT_EQ(*r, (Muestras{1.0f / 32768.0f, 2.0f / 32768.0f}));
  std::ifstream in(c.ruta() / "args");
  std::vector<std::string> args;
  for (std::string l; std::getline(in, l);) args.push_back(l);
  // The times must appear as 0.00001 and not as 1e-05, and the relative name must have become an
  // absolute path behind file:.
  EXPECT_EQ(args, (std::vector<std::string>{"-v", "quiet", "-ss", "0.00001", "-t", "0.00002", "-i",
                                            "file:" + (c.ruta() / "-raro.wav").string(), "-vn", "-ac", "1", "-ar",
                                            "8000", "-f", "s16le", "-"}));
  ASSERT_EQ(reg.lineas.size(), 1u);
  EXPECT_NE(reg.lineas[0].find("3"), std::string::npos);
}

TEST(Pcm, SinFfmpegDaNadaYUnaLineaDeDepuracion) {
  Carpeta c;
  Entorno sin_dir("RUVO_FFMPEG_DIR", std::nullopt);
  // PATH points to a directory without ffmpeg, so the program cannot be found there either.
  Entorno sin_path("PATH", c.ruta().string());
  Registro reg;
  EXPECT_FALSE(pcm("/tmp/x.wav"));
  ASSERT_EQ(reg.lineas.size(), 1u);
  EXPECT_EQ(reg.lineas[0].rfind("audio /tmp/x.wav: ", 0), 0u) << reg.lineas[0];
}

TEST(Pcm, CancelarMataAFfmpegYSigueComoInterrupcion) {
  Carpeta c;
  const fs::path pid = c.ruta() / "pid";
  // exec replaces the shell with sleep under the same process id, so the number in the file is
  // that of the process pcm has to kill.
  FfmpegFalso f(c.ruta(), "echo $$ > \"" + pid.string() + "\"\nexec sleep 30");
  std::thread pedir([&] {
    for (int i = 0; i < 200 && !fs::exists(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the file before echo fills it, so the extra 50 ms give the number time to
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plataforma::registrar_interrupcion(SIGINT);
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(pcm("/tmp/x.wav"), plataforma::Interrupcion);
  pedir.join();
  // The interrupt flag belongs to the process. Left set, it could reach later tests.
  plataforma::limpiar_interrupcion();
  // Well under the 30 s of sleep, so pcm cannot have waited for the child to end by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  long n = 0;
  std::ifstream(pid) >> n;
  // kill with process id 0 addresses the caller's own group and would succeed, so a missing number
  // has to stop the test here.
  ASSERT_GT(n, 0);
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that was not
  // waited for would still exist.
  EXPECT_NE(::kill(static_cast<pid_t>(n), 0), 0);  // killed and reaped
}

}  // namespace
}  // namespace velandra
