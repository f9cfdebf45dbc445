// The decoding in this process, with and without frames decoded ahead on a thread of its own:
// the same frames in the same order, the same end and error, and a stop that ends the thread.
#include "pasada/decodificador.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "media/generador.h"

using namespace pasada;
namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

// Every plane's bytes of a frame, row by row within its width, hashed (FNV-1a).
std::uint64_t huella(const AVFrame& f) {
  std::uint64_t h = 1469598103934665603ULL;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
  for (int p = 0; p < 3 && f.data[p]; ++p) {
    const int w = p ? -((-f.width) >> d->log2_chroma_w) : f.width;
    const int hh = p ? -((-f.height) >> d->log2_chroma_h) : f.height;
    for (int y = 0; y < hh; ++y)
      for (int x = 0; x < w; ++x) h = (h ^ f.data[p][static_cast<std::size_t>(y) * f.linesize[p] + x]) * 1099511628211ULL;
  }
  return (h ^ static_cast<std::uint64_t>(f.pts)) * 1099511628211ULL;
}

struct Lectura {
  std::vector<std::uint64_t> huellas;
  bool bien = false;
  std::string error;
};

Lectura leer_todo(const std::string& ruta, std::size_t adelanto) {
  DecodificadorAqui d(ruta, 1, 0, adelanto);
  Lectura r;
  while (const auto f = d.siguiente()) r.huellas.push_back(huella(*f));
  EXPECT_EQ(d.siguiente(), nullptr);  // the end stays the end
  d.terminar();
  r.bien = d.bien();
  r.error = d.error();
  return r;
}

mp::Video clip() {
  mp::Video v;
  v.duracion = 2.0;
  v.ancho = 320;
  v.alto = 180;
  v.gop = 12;
  return v;
}

}  // namespace

TEST(DecodificadorAqui, AdelantadoDaLosMismosCuadros) {
  const std::string ruta = mp::video(clip()).string();
  const Lectura en_turno = leer_todo(ruta, 0);
  ASSERT_EQ(en_turno.huellas.size(), 50u);
  EXPECT_TRUE(en_turno.bien) << en_turno.error;
  for (const std::size_t adelanto : {1u, 3u, 8u}) {
    const Lectura a = leer_todo(ruta, adelanto);
    EXPECT_EQ(a.huellas, en_turno.huellas) << adelanto;
    EXPECT_TRUE(a.bien) << adelanto << " " << a.error;
  }
}

// A file cut short gives the frames it holds, then its end, as the decoding in turn does.
TEST(DecodificadorAqui, ArchivoCortadoComoEnTurno) {
  mp::Video v = clip();
  v.inicio_rapido = true;
  const std::string entera = mp::video(v).string();
  v.truncar_bytes = fs::file_size(entera) * 6 / 10;
  const std::string ruta = mp::video(v).string();
  const Lectura en_turno = leer_todo(ruta, 0);
  ASSERT_GT(en_turno.huellas.size(), 0u);
  ASSERT_LT(en_turno.huellas.size(), 50u);
  const Lectura a = leer_todo(ruta, 4);
  EXPECT_EQ(a.huellas, en_turno.huellas);
  EXPECT_EQ(a.bien, en_turno.bien);
  EXPECT_EQ(a.error, en_turno.error);
}

// Stopped after a few frames: nothing more is given, the thread ends, and the stream is not "bien".
TEST(DecodificadorAqui, ParadoAMitadTermina) {
  const std::string ruta = mp::video(clip()).string();
  for (const std::size_t adelanto : {0u, 4u}) {
    DecodificadorAqui d(ruta, 1, 0, adelanto);
    for (int i = 0; i < 5; ++i) ASSERT_NE(d.siguiente(), nullptr) << adelanto;
    d.parar();
    EXPECT_EQ(d.siguiente(), nullptr) << adelanto;
    d.terminar();
    EXPECT_FALSE(d.bien()) << adelanto;
  }
  // Dropped with frames waiting ahead and never asked for.
  {
    DecodificadorAqui d(ruta, 1, 0, 8);
    ASSERT_NE(d.siguiente(), nullptr);
  }
}

TEST(DecodificadorAqui, AdelantoPorTamano) {
  EXPECT_EQ(DecodificadorAqui::adelanto_para(640, 360), 8u);
  EXPECT_EQ(DecodificadorAqui::adelanto_para(1280, 720), 3u);
  EXPECT_EQ(DecodificadorAqui::adelanto_para(1920, 1080), 1u);
  EXPECT_EQ(DecodificadorAqui::adelanto_para(3840, 2160), 1u);
  EXPECT_EQ(DecodificadorAqui::adelanto_para(0, 0), 8u);
}
