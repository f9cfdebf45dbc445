// Branches whose first step is made here: packed pixels made gray and 4:2:0 pictures halved in
// the scaler's bytes, and the whole graph's frames wherever a branch is split.
#include "pasada/rama_aqui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "pasada/comando.h"
#include "pasada/grafo.h"
#include "pasada/gris.h"

using namespace pasada;

namespace {

bool iguales(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// A picture of `formato` whose every byte is noise, or a smooth ramp where `suave`.
std::shared_ptr<AVFrame> cuadro(int w, int h, AVPixelFormat formato, AVColorRange rango, AVColorSpace espacio,
                                bool suave, std::mt19937& azar) {
  auto f = cuadro_vacio(w, h, formato);
  f->color_range = rango;
  f->colorspace = espacio;
  // Every byte of the buffers, as the planes lie in them: a ramp across and down the rows.
  for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i)
    for (std::size_t j = 0; j < f->buf[i]->size; ++j) {
      const std::size_t x = j % static_cast<std::size_t>(f->linesize[0]), y = j / static_cast<std::size_t>(f->linesize[0]);
      f->buf[i]->data[j] = suave ? static_cast<std::uint8_t>((x * 3 + y) % 256) : static_cast<std::uint8_t>(azar());
    }
  return f;
}

// The thumbnail branch the reader of a w x h source decoded as `pix_fmt` runs.
std::string miniatura(int w, int h, int rot = 0) {
  ParametrosComando p;
  p.entrada = "file:/src/clip.mp4";
  p.ancho = w;
  p.alto = h;
  p.rot = rot;
  p.g = geometria(w, h, rot);
  p.pix_fmt = "yuv420p";
  const auto r = partir(construir_comando(p), AVCOL_RANGE_MPEG);
  return r ? r->miniatura : std::string();
}

// The branch's frames are the whole graph's (of sink `sumidero`, frames of `tipo`) on `primero`
// and on three pictures of noise like it.
void como_el_grafo(RamaAqui& rama, const std::string& texto, const std::string& sumidero, const AVFrame& primero,
                   int tipo, std::mt19937& azar) {
  const auto formato = static_cast<AVPixelFormat>(primero.format);
  Grafo entero(texto, primero.width, primero.height, {sumidero}, formato);
  for (int k = 0; k < 4; ++k) {
    const auto otro = cuadro(primero.width, primero.height, formato, primero.color_range, primero.colorspace, false, azar);
    const AVFrame& f = k == 0 ? primero : *otro;
    const cv::Mat esperado = entero.filtrar(f).at(0);
    ASSERT_EQ(esperado.type(), tipo);
    EXPECT_TRUE(iguales(rama.filtrar(f), esperado)) << "picture " << k;
  }
}

}  // namespace

// Row by row, the gray made here is the scaler's gray of the bgr24 picture in each matrix it
// reads (an unknown one is BT.601's), at widths about the vector loop's sixteen pixels, on noise
// and on the colours where the channels clip.
TEST(PasadaRamaAqui, GrayOfPackedPixelsIsTheScalers) {
  std::mt19937 azar(3);
  for (const AVColorSpace espacio : {AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_RGB, AVCOL_SPC_BT709, AVCOL_SPC_BT470BG,
                                     AVCOL_SPC_SMPTE170M, AVCOL_SPC_FCC, AVCOL_SPC_SMPTE240M, AVCOL_SPC_BT2020_NCL,
                                     AVCOL_SPC_BT2020_CL, AVCOL_SPC_RESERVED})
    for (const int w : {1, 15, 16, 17, 33, 640, 643}) {
      SCOPED_TRACE("matrix " + std::to_string(espacio) + ", width " + std::to_string(w));
      const int h = 9;
      auto f = cuadro(w, h, AV_PIX_FMT_BGR24, AVCOL_RANGE_UNSPECIFIED, espacio, false, azar);
      // The first row: black, white and the six saturated colours, then every byte 0 or 255.
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) f->data[0][3 * x + c] = (x >> c & 1) ? 255 : 0;
      Grafo escala("[in]format=gray[s]", w, h, {"s"}, AV_PIX_FMT_BGR24);
      const cv::Mat esperado = escala.filtrar(*f).at(0);
      ASSERT_EQ(esperado.type(), CV_8UC1);
      cv::Mat propio(h, w, CV_8UC1);
      const PesosLuma k = pesos_luma(espacio);
      for (int y = 0; y < h; ++y) gris_de_bgr(f->data[0] + y * f->linesize[0], w, propio.ptr<std::uint8_t>(y), k);
      EXPECT_TRUE(iguales(propio, esperado));
    }
  // BT.601's weights are those the quality frame reads packed pixels with.
  const PesosLuma k = pesos_luma(AVCOL_SPC_UNSPECIFIED);
  EXPECT_EQ(k.r, kPesos601.r);
  EXPECT_EQ(k.g, kPesos601.g);
  EXPECT_EQ(k.b, kPesos601.b);
}

// The reader's thumbnail branch of a small source (its gray made at the source's size, then
// halved) is split, and gives the whole graph's frames in either range and in every matrix, also
// turned and at odd sizes; pictures of other tags or sizes are refused.
TEST(PasadaRamaAqui, SplitThumbnailBranchGivesTheWholeGraphsFrames) {
  std::mt19937 azar(5);
  struct Caso {
    int w, h, rot;
    AVPixelFormat formato;
    AVColorRange rango;
    AVColorSpace espacio;
  } casos[] = {
      {640, 360, 0, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
      {640, 360, 0, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {640, 360, 0, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG},
      {640, 360, 0, AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT2020_NCL},
      {640, 360, 90, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {642, 362, 0, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M},
      {720, 404, 0, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
      {360, 640, 0, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_FCC},
  };
  for (const Caso& c : casos) {
    const std::string texto = miniatura(c.w, c.h, c.rot);
    SCOPED_TRACE(texto + " format " + std::to_string(c.formato) + " range " + std::to_string(c.rango) +
                 " matrix " + std::to_string(c.espacio));
    ASSERT_EQ(texto.rfind("[in]format=bgr24,format=gray,", 0), 0u);
    const auto primero = cuadro(c.w, c.h, c.formato, c.rango, c.espacio, true, azar);
    RamaAqui rama(texto, *primero);
    EXPECT_EQ(rama.paso(), RamaAqui::Paso::gris);
    como_el_grafo(rama, texto, "s", *primero, CV_8UC1, azar);
    const auto otro = cuadro(c.w, c.h, c.formato, c.rango, c.espacio == AVCOL_SPC_BT709 ? AVCOL_SPC_BT470BG : AVCOL_SPC_BT709,
                             false, azar);
    EXPECT_FALSE(rama.toma(*otro));
    EXPECT_THROW(rama.filtrar(*otro), ErrorGrafo);
    EXPECT_THROW(rama.filtrar(*cuadro(c.w + 2, c.h, c.formato, c.rango, c.espacio, false, azar)), ErrorGrafo);
  }
}

// A branch that starts with neither step, a picture of more than 8 bits, or a halving with no graph
// after it or of another format runs as the whole graph; a gray that is the branch's frame is made
// here alone.
TEST(PasadaRamaAqui, OtherBranchesRunWhole) {
  std::mt19937 azar(9);
  struct Caso {
    std::string texto;
    AVPixelFormat formato;
    RamaAqui::Paso paso;
  } casos[] = {
      {"[in]format=bgr24,scale=480:270[s]", AV_PIX_FMT_YUV420P, RamaAqui::Paso::ninguno},
      {"[in]format=bgr24,scale=160:90:flags=neighbor,format=gray[s]", AV_PIX_FMT_YUV420P, RamaAqui::Paso::ninguno},
      {"[in]format=bgr24,format=grayish[s]", AV_PIX_FMT_YUV420P, RamaAqui::Paso::ninguno},
      {"[in]format=bgr24,format=gray,scale=320:180:flags=area[s]", AV_PIX_FMT_YUV420P10LE, RamaAqui::Paso::ninguno},
      {"[in]format=bgr24,format=gray,scale=320:180:flags=area[s]", AV_PIX_FMT_YUV420P, RamaAqui::Paso::gris},
      {"[in]format=bgr24,format=gray[s]", AV_PIX_FMT_YUV420P, RamaAqui::Paso::gris},
      {"[in]format=bgr24,format=gray[s]", AV_PIX_FMT_BGR24, RamaAqui::Paso::gris},
      // A halving is made here only with a graph after it and from 8-bit 4:2:0.
      {"[in]scale=iw/2:ih/2:flags=area[s]", AV_PIX_FMT_YUV420P, RamaAqui::Paso::ninguno},
      {"[in]scale=iw/2:ih/2:flags=area,format=bgr24[s]", AV_PIX_FMT_YUV444P, RamaAqui::Paso::ninguno},
      // The halving's scaler makes the bgr24 picture itself, in the same step: not the halving
      // alone, which the check finds.
      {"[in]scale=iw/2:ih/2:flags=area,format=bgr24[s]", AV_PIX_FMT_YUV420P, RamaAqui::Paso::ninguno},
      {"[in]scale=iw/2:ih/2:flags=area,scale=160:90:flags=neighbor,format=bgr24[s]", AV_PIX_FMT_YUV420P,
       RamaAqui::Paso::mitad},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto + " format " + std::to_string(c.formato));
    std::unique_ptr<Grafo> entero;
    try {
      entero = std::make_unique<Grafo>(c.texto, 640, 360, std::vector<std::string>{"s"}, c.formato);
    } catch (const ErrorGrafo&) {
      const auto f = cuadro(640, 360, c.formato, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, true, azar);
      EXPECT_THROW(RamaAqui(c.texto, *f), ErrorGrafo);
      continue;
    }
    const auto f = cuadro(640, 360, c.formato, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, c.formato != AV_PIX_FMT_YUV420P10LE, azar);
    RamaAqui rama(c.texto, *f);
    EXPECT_EQ(rama.paso(), c.paso);
    EXPECT_TRUE(iguales(rama.filtrar(*f), entero->filtrar(*f).at(0)));
  }
}

// The reader's detector branch of a small source decoded as 4:2:0 (a halving, then a pick of
// pixels into bgr24) has its halving made here, and gives the whole graph's frames in either range
// and in every matrix; a picture whose sides are not multiples of 4 runs the whole graph.
TEST(PasadaRamaAqui, DetectorBranchHalvedHereGivesTheWholeGraphsFrames) {
  std::mt19937 azar(13);
  struct Caso {
    int w, h;
    AVPixelFormat formato;
    AVColorRange rango;
    AVColorSpace espacio;
    RamaAqui::Paso paso;
  } casos[] = {
      {640, 360, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, RamaAqui::Paso::mitad},
      {640, 360, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, RamaAqui::Paso::mitad},
      {640, 360, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, RamaAqui::Paso::mitad},
      {640, 360, AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT2020_NCL, RamaAqui::Paso::mitad},
      {720, 404, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, RamaAqui::Paso::mitad},
      {642, 362, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, RamaAqui::Paso::ninguno},
  };
  for (const Caso& c : casos) {
    ParametrosComando p;
    p.entrada = "file:/src/clip.mp4";
    p.ancho = c.w;
    p.alto = c.h;
    p.g = geometria(c.w, c.h, 0);
    p.pix_fmt = "yuv420p";
    const auto r = partir(construir_comando(p), AVCOL_RANGE_MPEG);
    ASSERT_TRUE(r);
    const std::string texto = r->resto_reducido;
    SCOPED_TRACE(texto + " format " + std::to_string(c.formato) + " range " + std::to_string(c.rango) +
                 " matrix " + std::to_string(c.espacio));
    ASSERT_EQ(texto.rfind("[in]scale=iw/2:ih/2:flags=area,", 0), 0u);
    const auto primero = cuadro(c.w, c.h, c.formato, c.rango, c.espacio, true, azar);
    RamaAqui rama(texto, *primero, "sd");
    EXPECT_EQ(rama.paso(), c.paso);
    como_el_grafo(rama, texto, "sd", *primero, CV_8UC3, azar);
  }
}

// In the pass's threads, a stream whose matrix or range changes partway (a new sequence) still
// gets the whole graph's frames from the main graph and from an extra one, each picture by its
// own tags.
TEST(PasadaRamaAqui, PassThreadsFollowAStreamWhoseTagsChange) {
  std::mt19937 azar(11);
  const std::string texto = "[in]format=bgr24,format=gray,scale=320:180:flags=area[s]";
  GrafoEnHilos g(texto, 640, 360, 1, 4, {"s"}, {texto});
  const std::pair<AVColorRange, AVColorSpace> marcas[] = {{AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
                                                          {AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG},
                                                          {AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
                                                          {AVCOL_RANGE_MPEG, AVCOL_SPC_BT709}};
  for (const auto& [rango, espacio] : marcas) {
    SCOPED_TRACE("range " + std::to_string(rango) + " matrix " + std::to_string(espacio));
    const auto f = cuadro(640, 360, rango == AVCOL_RANGE_JPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, rango,
                          espacio, false, azar);
    const cv::Mat esperado =
        Grafo(texto, 640, 360, {"s"}, static_cast<AVPixelFormat>(f->format)).filtrar(*f).at(0);
    g.poner(f, 1u);
    GrafoEnHilos::Hecho h;
    ASSERT_NO_THROW(h = g.sacar_todo());
    ASSERT_EQ(h.salidas.size(), 1u);
    ASSERT_EQ(h.extras.size(), 1u);
    EXPECT_TRUE(iguales(h.salidas[0], esperado));
    EXPECT_TRUE(iguales(h.extras[0], esperado));
  }
}
