#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "escenas_medios.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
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
