/*
 * Pins down three things: turning samples into loudness levels of 10 ms each, cutting the stretch
 * of audio shown around a clip, and reading a file's length through ffprobe. The levels are
 * checked on arrays built in place, the window on generated tones of known length. For the length,
 * a fake ffprobe put first in the lookup records its arguments and prints chosen text, and one
 * test reads a generated sound.
 */
#include "enlaces/ondas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "media/generador.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

fs::path tono(double segundos) {
  medios_prueba::Grabacion g;
  g.duracion = segundos;
  g.tasa = 48000;
  g.tipo = medios_prueba::TipoSonido::tono;
  return medios_prueba::wav(g);
}

TEST(Envolvente, NivelesPorVentanaEntera) {
  constexpr int fs = 8000;
  // 800 samples at 8000 Hz are 100 ms, hence ten windows of 80 samples.
  EXPECT_EQ(enlaces::_envolvente(std::vector<float>(800, 0.0f), fs), std::vector<int>(10, 0));
  std::vector<float> cuadrada(800);
  for (std::size_t i = 0; i < cuadrada.size(); ++i) cuadrada[i] = (i / 4) % 2 ? 1.0f : -1.0f;
  // A full-scale square wave has an RMS of 1, which is 0 dB and the top level, 100.
  EXPECT_EQ(enlaces::_envolvente(cuadrada, fs), std::vector<int>(10, 100));
  std::vector<float> seno(8040);
  // Ten whole periods fit each 80-sample window, so every window has RMS 0.707 or −3.01 dB. With 0
  // dB at 100 and −30 dB at 50 that is 94.98, rounded to 95.
  for (std::size_t i = 0; i < seno.size(); ++i)
    seno[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / fs));
  // 8040 samples: 100 whole windows, the last 40 samples dropped.
  EXPECT_EQ(enlaces::_envolvente(seno, fs), std::vector<int>(100, 95));
  // −30 dB is level 50, −90 dB clips to 0; a window is 10 ms whatever the rate.
  std::vector<float> mitad(160, static_cast<float>(std::pow(10.0, -30.0 / 20.0)));
  std::fill(mitad.begin() + 80, mitad.end(), 1e-6f * 0.03f);
  EXPECT_EQ(enlaces::_envolvente(mitad, fs), (std::vector<int>{50, 0}));
  EXPECT_EQ(enlaces::_envolvente(std::vector<float>(160, 1.0f), 16000), std::vector<int>{100});
  EXPECT_TRUE(enlaces::_envolvente(std::vector<float>(79, 1.0f), fs).empty());
}

TEST(Ondas, VentanaDelAudioAlrededorDelClip) {
  const fs::path clip = tono(60.0), audio = tono(250.0);
  struct Caso {
    double pos;
    double desde;
    std::size_t niveles_audio;
  };
  // The window runs from 30 s before the clip to 30 s after it, cut to the file. At 10 it is 0 …
  // 100 s, or 10000 levels; at 200 it is 170 … 290 s, cut at 250 to leave 8000; at −50 it is 0 …
  // 40 s.
  for (const Caso& c : {Caso{10.0, 0.0, 10000}, Caso{100.0, 70.0, 12000}, Caso{12.3456, 0.0, 10234},
                        Caso{45.6789, 15.679, 12000}, Caso{200.0, 170.0, 8000}, Caso{300.0, 270.0, 0},
                        Caso{-100.0, 0.0, 0}, Caso{-50.0, 0.0, 4000}}) {
    SCOPED_TRACE(c.pos);
    const Json r = enlaces::ondas(clip, audio, c.pos);
    ASSERT_EQ(r.size(), 4u);
    // Sorted keys would put "audio" first, so this also needs a Json that keeps insertion order.
    EXPECT_EQ(r.begin().key(), "sr");
    EXPECT_EQ(r["sr"], 100);
    EXPECT_EQ(r["desde_s"].get<double>(), c.desde);
    EXPECT_EQ(r["cam"].size(), 6000u);
    EXPECT_NEAR(static_cast<double>(r["audio"].size()), static_cast<double>(c.niveles_audio), 1.0);
  }
}

TEST(Ondas, UnClipIlegibleDejaLaVentanaDeTreintaSegundos) {
  prueba::Carpeta d;
  d.escribir("roto.mp4", "no es un video");
  // The unreadable clip counts as zero seconds long, so the window is 70 … 130 s.
  const Json r = enlaces::ondas(d / "roto.mp4", tono(250.0), 100.0);
  EXPECT_EQ(r["cam"], Json::array());
  EXPECT_EQ(r["desde_s"].get<double>(), 70.0);
  EXPECT_NEAR(static_cast<double>(r["audio"].size()), 6000.0, 1.0);
  EXPECT_EQ(enlaces::ondas(tono(60.0), d / "no_existe.wav", 10.0)["audio"], Json::array());
}

// An ffprobe that stores its arguments, one a line, and prints `salida`.
class Sonda {
 public:
  explicit Sonda(const std::string& salida) : entorno_("RUVO_FFMPEG_DIR", carpeta_.ruta().string()) {
    const fs::path s = carpeta_ / "ffprobe";
    // `salida` sits inside single quotes in the script, so it must not hold one itself. The stream
    // is a temporary, closed before the script is made executable and run.
    std::ofstream(s) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << (carpeta_ / "args").string()
                     << "'; done\nprintf '%s' '" << salida << "'\n";
    ::chmod(s.c_str(), 0755);
  }
  std::vector<std::string> argumentos() const {
    std::ifstream f(carpeta_ / "args");
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
  }

 private:
  // Must stay declared before entorno_, whose initializer asks this folder for its path.
  prueba::Carpeta carpeta_;
  prueba::Entorno entorno_;
};

// The whole text has to be a number, with white space around it allowed: "3.5 s" gives 0 and so do
// "nan" and "inf".
TEST(Duracion, SoloUnNumeroFinitoCuenta) {
  for (const auto& [salida, esperado] : std::vector<std::pair<std::string, double>>{
           {"12.5\n", 12.5}, {"  7\n", 7.0}, {"palabra\n", 0.0}, {"", 0.0}, {"N/A\n", 0.0}, {"nan\n", 0.0},
           {"inf\n", 0.0}, {"3.5 s\n", 0.0}}) {
    SCOPED_TRACE(salida);
    Sonda sonda(salida);
    EXPECT_EQ(enlaces::duracion_audio("/x/a.wav"), esperado);
  }
}

TEST(Duracion, LaRutaLlegaComoArchivoAbsoluto) {
  Sonda sonda("1\n");
  enlaces::duracion_audio("-raro/http:a.wav");
  const auto args = sonda.argumentos();
  ASSERT_FALSE(args.empty());
  // A bare path starting with "-" would read as an option and "http:" as a protocol; the prefix
  // and the absolute path prevent both.
  EXPECT_EQ(args.back(), "file:" + (fs::current_path() / "-raro/http:a.wav").string());
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0"}));
}

TEST(Duracion, UnArchivoReal) {
  EXPECT_NEAR(enlaces::duracion_audio(tono(60.0)), 60.0, 0.01);
  prueba::Carpeta d;
  EXPECT_EQ(enlaces::duracion_audio(d / "no_existe.wav"), 0.0);
}

}  // namespace
