// The engine's loudness meter and limiter against ffmpeg's EBU R128 meter on generated songs, and
// the copy's time limits and partial file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "brelondo/tests/musica.h"
#include "dovenila/copia.h"
#include "dovenila/dovenila.h"
#include "dovenila/sonoridad.h"
#include "dovenila/tests/medida.h"
#include "media/generador.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
namespace so = dovenila::sonoridad;

// `segundos` of the aevalsrc expression at 44100 Hz in `canales` channels, as 16-bit WAV.
fs::path wav(const std::string& expresion, double segundos, int canales = 1) {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + expresion + ":s=44100:d=" + std::to_string(segundos),
                                    "-ac", std::to_string(canales), "-c:a", "pcm_s16le"},
                                   "wav");
}

// The file's samples as floats at 44100 Hz in its own channels.
std::vector<float> muestras(const fs::path& f, int canales) {
  const auto r = plataforma::ejecutar({"ffmpeg", "-v", "error", "-i", "file:" + f.string(), "-ac", std::to_string(canales),
                                       "-ar", "44100", "-c:a", "pcm_f32le", "-f", "f32le", "-"});
  std::vector<float> x(r.salida.size() / sizeof(float));
  std::memcpy(x.data(), r.salida.data(), x.size() * sizeof(float));
  return x;
}

const std::string kClicks = "if(lt(mod(t\\,0.5)\\,0.0015)\\,0.9\\,0)";

// Songs of every kind the copies meet: the engine's integrated loudness within 0.1 LU of
// ffmpeg's, its true peak within 0.2 dB, whether the samples come whole or in odd pieces.
TEST(Medidor, AgreesWithFfmpegsMeter) {
  const std::vector<std::tuple<const char*, fs::path, int>> casos = {
      {"stereo noise", medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=44100:a=0.3", "-ac", "2",
                                                  "-c:a", "pcm_s16le"},
                                                 "wav"),
       2},
      {"mono tone", wav("0.5*sin(2*PI*997*t)", 10), 1},
      {"click song", wav(brelondo_prueba::tic("0.5") + "+0.05*sin(2*PI*220*t)", 20, 2), 2},
      {"square clicks over silence", wav(kClicks, 20), 1},
      {"quiet verse, loud chorus", wav("if(lt(t\\,10)\\,0.01\\,0.7)*sin(2*PI*440*t)", 20, 2), 2},
  };
  for (const auto& [nombre, f, canales] : casos) {
    SCOPED_TRACE(nombre);
    const std::vector<float> x = muestras(f, canales);
    const so::Medida m = so::medir(x, 44100, canales);
    EXPECT_NEAR(m.lufs, prueba::lufs(f), 0.1);
    EXPECT_NEAR(m.pico, prueba::pico(f), 0.2);
    so::Medidor trozos(44100, canales);
    for (std::size_t i = 0; i < x.size(); i += 4097) trozos.agregar(std::span(x).subspan(i, std::min<std::size_t>(4097, x.size() - i)));
    EXPECT_DOUBLE_EQ(trozos.lufs(), m.lufs);
    EXPECT_DOUBLE_EQ(trozos.pico(), m.pico);
  }
  const std::vector<float> silencio(44100 * 2, 0.0f);
  EXPECT_EQ(so::medir(silencio, 44100, 1).lufs, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(so::medir(silencio, 44100, 1).pico, -std::numeric_limits<double>::infinity());
}

// The limiter holds every true peak at its ceiling, leaves the song far from its peaks at the
// whole gain, and says the loudness of what it wrote; the gain search reaches a loudness the
// song can reach, and short of one it cannot, gives no less than the plain gain under the ceiling.
TEST(Limitador, HoldsThePeaksAndFindsTheGain) {
  // A quiet tone with one full-scale hit in its middle.
  const fs::path f = wav("0.05*sin(2*PI*330*t)+if(between(t\\,5\\,5.03)\\,0.95*sin(2*PI*80*t)\\,0)", 10, 2);
  std::vector<float> x = muestras(f, 2);
  std::vector<float> picos;
  const so::Medida m = so::medir(x, 44100, 2, &picos);
  const std::vector<float> antes = x;
  const double g = 12.0, techo = -2.0;
  const double dicho = so::limitar(x, 44100, 2, picos, g, techo, true);
  const so::Medida despues = so::medir(x, 44100, 2);
  EXPECT_NEAR(dicho, despues.lufs, 0.01);
  EXPECT_LE(despues.pico, techo + 0.1);
  const float k = static_cast<float>(std::pow(10.0, g / 20.0));
  for (std::size_t i = 0; i < 4 * 44100 * 2; ++i) ASSERT_FLOAT_EQ(x[i], antes[i] * k) << i;

  x = antes;
  const auto r = so::ganancia_limitada(x, 44100, 2, picos, m, -20.0, techo, 40.0);
  EXPECT_NEAR(so::limitar(x, 44100, 2, picos, r.db, techo, false), -20.0, 0.06);

  // Square clicks over silence: limiting a square only lowers it.
  std::vector<float> c = muestras(wav(kClicks, 10), 1);
  picos.clear();
  const so::Medida mc = so::medir(c, 44100, 1, &picos);
  const auto rc = so::ganancia_limitada(c, 44100, 1, picos, mc, -14.0, techo, -14.0 - mc.lufs + 40.0);
  EXPECT_LT(rc.lufs, -14.5);
  EXPECT_GE(rc.lufs, mc.lufs + techo - mc.pico - 0.01);
}

// An ffmpeg that waits `espera` seconds before it does what it was asked, when its arguments
// match `patron` (a shell pattern), writing the file it was asked for first; RUVO_FFMPEG_DIR
// points at it.
class FfmpegLento {
 public:
  FfmpegLento(const std::string& patron, double espera) {
    const std::string dormir = (espera > 10 ? "exec sleep " : "sleep ") + std::to_string(espera);
    dir_.escribir("ffmpeg", "#!/bin/sh\ncase \"$*\" in " + patron + ") for a; do u=\"$a\"; done; case \"$u\" in file:*) : > \"${u#file:}\";; esac; " +
                                "touch " + (dir_ / "empezo").string() + "; " + dormir + ";; esac\nexec ffmpeg \"$@\"\n");
    fs::permissions(dir_ / "ffmpeg", fs::perms::owner_all);
  }
  bool empezo() const { return fs::exists(dir_ / "empezo"); }

 private:
  prueba::Carpeta dir_{"dovenila-ffmpeg-lento"};
  prueba::Entorno entorno_{"RUVO_FFMPEG_DIR", dir_.ruta().string()};
};

std::vector<std::string> nombres(const fs::path& dir) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Each ffmpeg run of a copy has its base limit and one second more per second of the song: an
// encode that takes 2 s finishes for a 4-s song under a 1-s base and is stopped for a 0.5-s song;
// an encode, or a measure of the copy, stopped at its limit leaves no partial copy.
TEST(Copia, TheLimitGrowsWithTheSongAndLeavesNoPartialCopy) {
  struct Caso {
    const char* nombre;
    const char* patron;  // the run that is slow
    double segundos;     // the song's length
    bool a_tiempo;
  } casos[] = {
      {"encode of a 4-s song", "*pipe:0*", 4.0, true},
      {"encode of a 0.5-s song", "*pipe:0*", 0.5, false},
      {"measure of the copy of a 0.5-s song", "*.parcial.m4a\\ -map*", 0.5, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path fuente = wav("0.1*sin(2*PI*440*t)", c.segundos);
    prueba::Carpeta out("dovenila-limite");
    FfmpegLento lento(c.patron, 2.0);
    if (c.a_tiempo) {
      EXPECT_TRUE(dovenila::copia_sonora(fuente, out / "c.m4a", 1.0));
      EXPECT_EQ(nombres(out.ruta()), std::vector<std::string>{"c.m4a"});
    } else {
      try {
        dovenila::copia_sonora(fuente, out / "c.m4a", 1.0);
        ADD_FAILURE() << "no time-out";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("ffmpeg no terminó en 1 s con ", 0), 0u) << e.what();
      }
      EXPECT_TRUE(lento.empezo());
      EXPECT_EQ(nombres(out.ruta()), std::vector<std::string>{});
    }
  }
}

// A song whose peaks leave room for its gain costs three ffmpeg runs: the song decoded once for
// its measure, the copy encoded from the engine's samples, the copy decoded once for its own.
TEST(Copia, APlainSongIsMeasuredOnceEncodedOnceAndItsCopyMeasuredOnce) {
  const fs::path fuente = wav("0.1*sin(2*PI*440*t)", 5);
  prueba::Carpeta out("dovenila-corridas"), bin("dovenila-contado");
  bin.escribir("ffmpeg", "#!/bin/sh\necho \"$*\" >> " + (bin / "corridas").string() + "\nexec ffmpeg \"$@\"\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  prueba::Entorno dir("RUVO_FFMPEG_DIR", bin.ruta().string());
  ASSERT_TRUE(dovenila::normalize_audio(fuente, out / "c.m4a"));
  std::vector<std::string> corridas;
  std::ifstream f(bin / "corridas");
  for (std::string l; std::getline(f, l);) corridas.push_back(l);
  ASSERT_EQ(corridas.size(), 3u);
  EXPECT_NE(corridas[0].find("-i file:" + fuente.string() + " -map 0:a:0"), std::string::npos) << corridas[0];
  EXPECT_NE(corridas[1].find("-i pipe:0"), std::string::npos) << corridas[1];
  EXPECT_NE(corridas[2].find("c.parcial.m4a -map 0:a:0"), std::string::npos) << corridas[2];
  EXPECT_NEAR(prueba::lufs(out / "c.m4a"), dovenila::LUFS_TARGET, 0.3);
}

// A stop while the copy is measured kills ffmpeg, passes through and leaves no partial copy.
TEST(Copia, AStopDuringTheMeasureLeavesNoPartialCopy) {
  const fs::path fuente = wav("0.1*sin(2*PI*440*t)", 3);
  prueba::Carpeta out("dovenila-parada");
  FfmpegLento lento("*.parcial.m4a\\ -map*", 60.0);
  std::thread parar([&] {
    for (int i = 0; i < 600 && !lento.empezo(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plataforma::registrar_interrupcion(SIGTERM);
  });
  EXPECT_THROW(dovenila::normalize_audio(fuente, out / "c.m4a"), plataforma::Interrupcion);
  parar.join();
  plataforma::limpiar_interrupcion();
  EXPECT_TRUE(lento.empezo());
  EXPECT_EQ(nombres(out.ruta()), std::vector<std::string>{});
}

}  // namespace
