#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "escenas_medios.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "media/numerado.h"
#include "ostrival/tuberia_cuadros.h"

namespace fs = std::filesystem;

namespace {

TEST(TuberiaCuadros, CommandLine) {
  ::unsetenv("QUELMORA_POTENCIA");
  const auto a = ostrival::comando_tuberia("/v/clip.mp4", 4.0, 14.0, 3.0);
  EXPECT_EQ(a, (std::vector<std::string>{herramientas::ruta("ffmpeg"), "-ss", "4.0", "-i", "file:/v/clip.mp4", "-t", "10.0",
                                         "-vf", "fps=3.0,scale=320:180", "-f", "rawvideo", "-pix_fmt", "gray", "-an", "-v",
                                         "quiet", "pipe:1"}));
  const auto b = ostrival::comando_tuberia("/v/clip.mp4", 12.5, 12.5, 2.793, 64, 36);
  EXPECT_EQ(b[2], "12.5");
  EXPECT_EQ(b[6], "0.1");  // at least 0.1 s
  EXPECT_EQ(b[8], "fps=2.793,scale=64:36");
  // Aimed earlier (a key frame before the start): the frames before the start are dropped and the
  // times count from it again before the rate takes its grid.
  const auto c = ostrival::comando_tuberia("/v/clip.mts", 4.0, 14.0, 3.0, 320, 180, 3.5);
  EXPECT_EQ(std::vector<std::string>(c.begin() + 1, c.begin() + 9),
            (std::vector<std::string>{"-ss", "3.500", "-i", "file:/v/clip.mts", "-t", "10.0", "-vf",
                                      "trim=start=0.500,setpts=PTS-0.500/TB,fps=3.0,scale=320:180"}));
  EXPECT_EQ(ostrival::texto_corto(0.0), "0.0");
  EXPECT_EQ(ostrival::texto_corto(1.0 / 3), "0.3333333333333333");
}

TEST(TuberiaCuadros, DeliversWholeGreyFramesAtTheAskedRate) {
  medios_prueba::Video v;
  v.duracion = 4;
  const fs::path clip = medios_prueba::video(v);
  ostrival::TuberiaCuadros t(clip, 1.0, 3.0, 3.0);
  int n = 0;
  while (auto f = t.siguiente()) {
    EXPECT_EQ(f->rows, 180);
    EXPECT_EQ(f->cols, 320);
    EXPECT_EQ(f->type(), CV_8UC1);
    ++n;
  }
  EXPECT_GE(n, 6);
  EXPECT_LE(n, 7);
  EXPECT_EQ(t.pid(), -1);
  EXPECT_FALSE(t.siguiente());

  ostrival::TuberiaCuadros fuera(clip, 50.0, 52.0, 3.0);
  EXPECT_FALSE(fuera.siguiente());
  ostrival::TuberiaCuadros nada("/nonexistent/x.mp4", 0.0, 1.0, 3.0);
  EXPECT_FALSE(nada.siguiente());
  EXPECT_TRUE(escenas_prueba::hijas_ffmpeg().empty());
}

// The numbers of the frames the pipe delivers for a stretch at 3 a second.
std::vector<int> numeros(const fs::path& clip, double desde, double hasta) {
  std::vector<int> r;
  ostrival::TuberiaCuadros t(clip, desde, hasta, 3.0);
  while (auto f = t.siguiente()) r.push_back(medios_prueba::numero_de(*f));
  return r;
}

// A camcorder's MPEG-TS (times from past 1.4 s; a key frame every half second, or every 250
// frames) gives the very frames of the same stream in MP4, whose input seek is exact: from the
// stretch's start on, on the rate's grid from it, in the first key-frame interval as later.
TEST(TuberiaCuadros, UnMtsDaLosCuadrosDelMismoTramoQueSuMp4) {
  const double cuadro = 1001.0 / 30000.0;
  for (const int gop : {15, 0}) {
    const fs::path mp4 = medios_prueba::clip_numerado(30.0, "30000/1001", gop);
    const fs::path mts = medios_prueba::como_mts(mp4);
    const auto instantes = medios_prueba::instantes(mp4);
    for (const double desde : {0.2, 7.02, 21.07}) {
      SCOPED_TRACE("gop " + std::to_string(gop) + " from " + std::to_string(desde));
      const auto esperados = numeros(mp4, desde, desde + 2.0);
      ASSERT_EQ(esperados.size(), 6u);
      // The reference itself: sample i is the source frame of desde + i / 3 (the rate takes the
      // last frame before half a sample past it).
      for (std::size_t i = 0; i < esperados.size(); ++i) {
        const double d = medios_prueba::desvio(instantes, esperados[i], desde + static_cast<double>(i) / 3.0);
        EXPECT_GE(d, -1e-4) << i;
        EXPECT_LE(d, 1.0 / 6.0 + cuadro) << i;
      }
      EXPECT_EQ(numeros(mts, desde, desde + 2.0), esperados);
    }
  }
}

TEST(TuberiaCuadros, DiscardingEarlyEndsTheChild) {
  medios_prueba::Video v;
  v.duracion = 30;
  v.ancho = 640;
  v.alto = 360;
  const fs::path clip = medios_prueba::video(v);
  {
    ostrival::TuberiaCuadros t(clip, 0.0, 30.0, 25.0);
    ASSERT_TRUE(t.siguiente());
    EXPECT_GT(t.pid(), 0);
  }
  EXPECT_TRUE(escenas_prueba::hijas_ffmpeg().empty());
}

}  // namespace
