// The aim of an input seek: ffmpeg seeking there decodes from the last key frame at or before the
// instant, no earlier one, on MP4 (whose aim is the instant itself) and on the same stream in
// MPEG-TS; the instant itself where the file cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "medios/salto.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/hostiles.h"

namespace {

namespace fs = std::filesystem;

// The times of the video's key frames of `clip`, from the format's start.
std::vector<double> claves(const fs::path& clip) {
  const double cero = std::stod(medios_prueba::valor(clip, "format=start_time"));
  std::vector<double> r;
  std::istringstream in(
      medios_prueba::sondear(clip, {"-select_streams", "v", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0"}));
  for (std::string l; std::getline(in, l);) {
    const auto coma = l.find(',');
    if (l.find('K', coma) != std::string::npos) r.push_back(std::stod(l.substr(0, coma)) - cero);
  }
  std::sort(r.begin(), r.end());
  return r;
}

// The instant of the first picture ffmpeg decodes after seeking to `x` (nothing dropped before
// the aim), from the clip's start.
double primera_decodificada(const fs::path& clip, double x) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  char aim[32];
  std::snprintf(aim, sizeof aim, "%.3f", x);
  const auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-hide_banner", "-nostdin", "-noaccurate_seek", "-ss",
                                       aim, "-i", clip.string(), "-an", "-frames:v", "1", "-vf", "showinfo", "-f", "null", "-"},
                                      op);
  const auto p = r.error.find("pts_time:");
  return p == std::string::npos ? 1e9 : x + std::stod(r.error.substr(p + 9));
}

TEST(Salto, SeDecodificaDesdeLaUltimaClaveAntesDelInstante) {
  medios_prueba::Video v;
  v.duracion = 20.0;
  v.fps = "30000/1001";
  v.gop = 15;  // half a second, with B-frames
  const fs::path mp4 = medios_prueba::video(v);
  const fs::path mts = medios_prueba::como_mts(mp4);
  for (const fs::path& clip : {mp4, mts}) {
    const auto k = claves(clip);
    ASSERT_GT(k.size(), 30u);
    for (const double t : {0.0, 0.5, 3.967, 7.2, 12.012, 19.5}) {
      SCOPED_TRACE(clip.string() + " at " + std::to_string(t));
      const double x = medios::salto_para(clip.string(), t);
      EXPECT_LE(x, t);
      if (clip == mp4) {
        EXPECT_DOUBLE_EQ(x, t);
      }
      const double clave = *std::prev(std::upper_bound(k.begin(), k.end(), t + 1e-6));
      EXPECT_NEAR(primera_decodificada(clip, x), clave, 1e-3);
    }
  }
}

TEST(Salto, SinVideoLegibleElInstante) {
  prueba::Carpeta c{"salto"};
  c.escribir("texto.mts", "esto no es un video");
  EXPECT_DOUBLE_EQ(medios::salto_para((c / "texto.mts").string(), 4.25), 4.25);
  EXPECT_DOUBLE_EQ(medios::salto_para((c / "no-esta.mp4").string(), 4.25), 4.25);
  EXPECT_DOUBLE_EQ(medios::salto_para((c / "no-esta.mp4").string(), -1.0), 0.0);
}

// What stands in a camera file's place is no video: the instant, at once, and nothing waits on a
// FIFO nobody writes to.
TEST(Salto, LoQueNoEsUnArchivoDaElInstanteEnSeguida) {
  prueba::Carpeta c{"salto"};
  for (const auto& caso : prueba::todas_las_formas()) {
    SCOPED_TRACE(caso.nombre);
    const fs::path clip = c / "00001.MTS";
    prueba::poner(clip, caso.forma, std::uint64_t{3} << 30);
    const auto [a_tiempo, salto] =
        prueba::a_tiempo(clip, std::chrono::seconds(5), [&] { return medios::salto_para(clip.string(), 4.25); });
    EXPECT_TRUE(a_tiempo);
    EXPECT_DOUBLE_EQ(salto, 4.25);
  }
}

}  // namespace
