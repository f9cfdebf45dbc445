// The composite's graph run in this process: where the command is cut, frames in order from
// several threads, graph errors reaching the reader, and every picture identical to the reader
// whose one child makes the whole composite.
#include "pasada/grafo.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "media/generador.h"
#include "pasada/filtros.h"
#include "pasada/lectura_chica.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "prueba/grupo.h"
#include "prueba/entorno.h"

using namespace pasada;
namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

bool iguales(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

std::string valor_tras(const std::vector<std::string>& v, const std::string& clave) {
  auto it = std::find(v.begin(), v.end(), clave);
  return it != v.end() && it + 1 != v.end() ? *(it + 1) : std::string();
}

// Threads of this process.
int hilos_del_proceso() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Threads of this process once those joined have left it: a joined thread can still be listed
// for a moment on a busy machine, so the count is read again for up to 2 s while it is above
// `antes`.
int hilos_tras_unir(int antes) {
  int n = hilos_del_proceso();
  for (int i = 0; i < 200 && n > antes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = hilos_del_proceso();
  }
  return n;
}

bool existe_proceso(pid_t pid) { return pid > 0 && fs::exists("/proc/" + std::to_string(pid)); }

ParametrosComando parametros(int w, int h, bool copia) {
  ParametrosComando p;
  p.entrada = "file:/src/clip.mp4";
  p.ancho = w;
  p.alto = h;
  p.g = geometria(w, h, 0);
  if (copia) p.parcial = "/p/proxies/abc.1-2.parcial.mp4";
  return p;
}

// A frame whose every byte is `v`.
cv::Mat lleno(int w, int h, int v) { return cv::Mat(h, w, CV_8UC3, cv::Scalar(v, v, v)); }

}  // namespace

TEST(PasadaGrafo, CutOnlyAfterTheSoftwareHalving) {
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  prueba::Entorno paso("RUVO_RAPIDA_PASO", nullptr);
  prueba::Entorno grafo("RUVO_LECTURA_GRAFO", nullptr);
  {
    const Comando c = construir_comando(parametros(1920, 1080, false));
    auto r = partir(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filtro_hija, "[0:v]scale=960:540:flags=area,format=bgr24[v0]");
    // The rest is the one-child graph's branches after its halving, each on its own.
    EXPECT_EQ(c.filtro, "[0:v]scale=960:540:flags=area[v];[v]" + c.cuerpo);
    EXPECT_EQ(r->resto,
              "[in]split[y][d];[y]scale=320:180,format=gray[sq];[d]scale=iw/2:ih/2:flags=area,format=gbrp,"
              "scale=256:144:flags=neighbor,format=bgr24[sd]");
    EXPECT_EQ(r->vista, "[in]format=bgr24,scale=640:360[s]");
    // The gray branches end in gray; the thumbnail picks its pixels before the gray conversion.
    EXPECT_EQ(r->miniatura, "[in]format=bgr24,scale=160:90:flags=neighbor,format=gray[s]");
    for (const std::string* rama : {&c.ramas.calidad, &c.ramas.vista})
      EXPECT_NE(c.cuerpo.find(rama->substr(rama->rfind("format=bgr24,", 0) == 0 ? 13 : 0)), std::string::npos) << *rama;
    EXPECT_EQ(r->tam_crudo(), 960u * 540 * 3);
    EXPECT_EQ(valor_tras(r->argv, "-filter_complex"), r->filtro_hija);
    EXPECT_EQ(valor_tras(r->argv, "-map"), "[v0]");
    EXPECT_EQ(valor_tras(r->argv, "-skip_frame"), "");
    EXPECT_EQ(r->argv.back(), "pipe:1");
  }
  {
    // The viewer copy stays in the child, on the same halved bgr24 picture.
    const Comando c = construir_comando(parametros(1920, 1080, true));
    auto r = partir(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filtro_hija,
              "[0:v]scale=960:540:flags=area,format=bgr24[v];[v]split[v0][p];[p]scale='if(gte(iw,ih),-2,min(540,iw))':"
              "'if(gte(iw,ih),min(540,ih),-2)'[p]");
    EXPECT_EQ(c.filtro, "[0:v]scale=960:540:flags=area[v];[v]split[v0][p];[v0]" + c.cuerpo + ";" + c.cadena_copia);
    EXPECT_EQ(valor_tras(r->argv, "-map"), "[v0]");
    EXPECT_NE(std::find(r->argv.begin(), r->argv.end(), "[p]"), r->argv.end());
  }
  {
    prueba::Entorno p3("RUVO_RAPIDA_PASO", "3");
    auto r = partir(construir_comando(parametros(1920, 1080, false)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filtro_hija, "[0:v]select=not(mod(n\\,3)),scale=960:540:flags=area,format=bgr24[v0]");
  }
  {
    // A small source: the child keeps the branches that start from the decoded picture and sends
    // its bgr24 copy to its standard output, the detector frames to descriptor 3 and the gray
    // quality frames to 4; the live view and thumbnail are made here from the copy.
    const Comando c = construir_comando(parametros(640, 360, true));
    auto r = partir(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filtro_hija,
              "[0:v]split[v0][p];[v0]split=3[y][d][x];[y]scale=320:180,format=gray[vq];"
              "[d]scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24[vd];[x]format=bgr24[v0];" +
                  c.cadena_copia);
    EXPECT_TRUE(r->resto.empty());
    EXPECT_TRUE(r->aparte);
    EXPECT_EQ(r->ancho, 640);
    EXPECT_EQ(r->alto, 360);
    EXPECT_EQ(r->vista, "[in]format=bgr24,scale=480:270[s]");
    EXPECT_EQ(valor_tras(r->argv, "-map"), "[v0]");
    EXPECT_EQ(valor_tras(r->argv, "pipe:1"), "-map");
    const auto tubo = std::find(r->argv.begin(), r->argv.end(), "pipe:1");
    EXPECT_EQ(std::vector<std::string>(tubo + 1, tubo + 33),
              (std::vector<std::string>{"-map", "[vd]", "-an", "-fps_mode", "passthrough", "-c:v", "rawvideo", "-f",
                                        "fifo", "-fifo_format", "rawvideo", "-queue_size", "2", "-pix_fmt", "bgr24",
                                        "pipe:3", "-map", "[vq]", "-an", "-fps_mode", "passthrough", "-c:v", "rawvideo",
                                        "-f", "fifo", "-fifo_format", "rawvideo", "-queue_size", "2", "-pix_fmt", "gray",
                                        "pipe:4"}));
    EXPECT_EQ(valor_tras(r->argv, "pipe:4"), "-map");  // the copy's output follows
    EXPECT_FALSE(partir(construir_comando(parametros(1920, 1080, false)))->aparte);
  }
  // The body halving the picture itself (the exact mode on a large source), a picture narrower
  // than the quality frame, or the switch off: one child.
  EXPECT_FALSE(partir(construir_comando(parametros(300, 200, false))));
  {
    prueba::Entorno exacta("RUVO_RAPIDA", "0");
    EXPECT_FALSE(partir(construir_comando(parametros(1920, 1080, true))));
  }
  {
    prueba::Entorno apagado("RUVO_LECTURA_GRAFO", "0");
    EXPECT_FALSE(partir(construir_comando(parametros(1920, 1080, true))));
  }
}

// The branches run here after the halving, on pictures of every colour and on smooth ones,
// against the composite the one-child graph makes of the same halved picture: the same bytes.
TEST(PasadaGrafo, BranchesGiveTheCompositesPictures) {
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  prueba::Entorno paso("RUVO_RAPIDA_PASO", nullptr);
  prueba::Entorno grafo("RUVO_LECTURA_GRAFO", nullptr);
  cv::RNG azar(7);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1920, 1080}, {1280, 720}, {3840, 2160}, {1080, 1920},
                                                             {2000, 1126}, {1440, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Comando c = construir_comando(parametros(w, h, false));
    const auto r = partir(c);
    ASSERT_TRUE(r);
    ASSERT_TRUE(c.mitad_previa);
    const Geometria g = geometria(w, h, 0);
    Grafo compuesto("[in]" + c.cuerpo, c.sw, c.sh);
    Grafo resto(r->resto, c.sw, c.sh, {"sd", "sq"});
    Grafo vista(r->vista, c.sw, c.sh);
    Grafo miniatura(r->miniatura, c.sw, c.sh);
    // The detector from the blocks it keeps, where the branch is a halving then a pick of whole
    // pixels: every source here but the 4K one, whose pick of more than 2:1 keeps whole rows only,
    // and which is made from those.
    ASSERT_TRUE(r->detector);
    EXPECT_EQ(r->detector->xs.empty(), w == 3840);
    std::optional<RamaReducida> reducida;
    if (r->detector) reducida.emplace(*r->detector);
    // The quality frame made here, on every source.
    ASSERT_TRUE(r->calidad);
    RamaCalidad calidad(*r->calidad);
    EXPECT_EQ(r->resto_reducido, r->detector ? "" : "[in]" + c.ramas.detector + "[sd]");
    cv::Mat suave(c.sh, c.sw, CV_8UC3);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x)
        suave.at<cv::Vec3b>(y, x) = {static_cast<uchar>(x * 255 / c.sw), static_cast<uchar>(y * 255 / c.sh),
                                     static_cast<uchar>((x + 3 * y) % 256)};
    for (int k = 0; k < 3; ++k) {
      cv::Mat foto = suave.clone();
      if (k > 0) azar.fill(foto, cv::RNG::UNIFORM, 0, 256);
      const Crudo crudo = crudo_de(foto);
      const cv::Mat todo = compuesto.filtrar(*crudo).at(0);
      ASSERT_EQ(todo.rows, g.filas());
      const cv::Mat banda = todo.rowRange(g.h + g.dh, g.filas());
      cv::Mat mini, cal;
      cv::extractChannel(banda(cv::Rect(0, 0, MINIATURA, g.mh)), mini, 0);
      cv::extractChannel(banda(cv::Rect(MINIATURA, 0, CALIDAD_W, CALIDAD_H)), cal, 0);
      const auto dq = resto.filtrar(*crudo);
      EXPECT_TRUE(iguales(dq.at(0), todo(cv::Rect(0, g.h, g.dw, g.dh)).clone())) << "detector, picture " << k;
      EXPECT_TRUE(iguales(dq.at(1), cal)) << "quality, picture " << k;
      if (reducida) {
        EXPECT_TRUE(iguales(reducida->filtrar(*crudo), dq.at(0))) << "reduced detector, picture " << k;
      }
      EXPECT_TRUE(iguales(calidad.filtrar(*crudo), cal)) << "quality made here, picture " << k;
      EXPECT_TRUE(iguales(vista.filtrar(*crudo).at(0), todo.rowRange(0, g.h).clone())) << "view, picture " << k;
      EXPECT_TRUE(iguales(miniatura.filtrar(*crudo).at(0), mini)) << "thumbnail, picture " << k;
    }
  }
}

// The detector made from the blocks or rows it keeps is the whole branch's frame, on random
// pictures, for every source size; branches of another form are not taken.
TEST(PasadaGrafo, ReducedDetectorIsTheWholeBranch) {
  cv::RNG azar(11);
  int reducidos = 0;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1920, 1080}, {1280, 720}, {1440, 1080}, {1080, 1920},
                                                             {720, 1280}, {1366, 768}, {1024, 576}, {1920, 1088},
                                                             {2000, 1126}, {1600, 1200}, {2048, 1080}, {2704, 1520},
                                                             {3840, 2160}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Geometria g = geometria(w, h, 0);
    const int sw = w / 4 * 2, sh = h / 4 * 2;
    const std::string cadena = _detector_bgr(sw, sh, g.dw, g.dh);
    const auto d = DetectorReducido::de(cadena, sw, sh);
    // Every halving then pick is reduced: to the kept blocks where the pick is of under 2:1 (it then
    // keeps whole pixels), to the kept pairs of rows where it is of more (it keeps whole rows only).
    const bool halving = cadena.find("flags=area") != std::string::npos;
    EXPECT_EQ(d.has_value(), halving) << cadena;
    if (!d) continue;
    EXPECT_EQ(d->xs.empty(), sw / 2 >= 2 * g.dw || sh / 2 >= 2 * g.dh) << cadena;
    // The kept blocks are halved here, not by the scaler.
    EXPECT_EQ(d->directa, !d->xs.empty()) << cadena;
    EXPECT_EQ(d->ys.size(), static_cast<std::size_t>(g.dh));
    ++reducidos;
    Grafo entera("[in]" + cadena + "[s]", sw, sh);
    RamaReducida reducida(*d);
    for (int k = 0; k < 3; ++k) {
      cv::Mat foto(sh, sw, CV_8UC3);
      azar.fill(foto, cv::RNG::UNIFORM, 0, 256);
      // The last one of the eight saturated colours only, where the colour clips.
      if (k == 2)
        for (int y = 0; y < sh; ++y)
          for (int x = 0; x < sw; ++x) {
            const unsigned c = azar.uniform(0, 8);
            foto.at<cv::Vec3b>(y, x) = {static_cast<uchar>(c & 1 ? 255 : 0), static_cast<uchar>(c & 2 ? 255 : 0),
                                        static_cast<uchar>(c & 4 ? 255 : 0)};
          }
      const Crudo crudo = crudo_de(foto);
      const cv::Mat esperado = entera.filtrar(*crudo).at(0);
      ASSERT_EQ(esperado.size(), cv::Size(g.dw, g.dh));
      EXPECT_TRUE(iguales(reducida.filtrar(*crudo), esperado)) << "picture " << k;
    }
    EXPECT_THROW(reducida.filtrar(*crudo_de(cv::Mat(sh + 2, sw, CV_8UC3))), ErrorGrafo);
  }
  EXPECT_EQ(reducidos, 10);
  // Other forms of the branch.
  for (const char* otra : {"scale=256:144:flags=neighbor,format=bgr24",
                           "scale=iw/2:ih/2:flags=area,format=gbrp,scale=256:144,format=bgr24",
                           "scale=iw/2:ih/2:flags=bicubic,format=gbrp,scale=256:144:flags=neighbor,format=bgr24",
                           "scale=iw/2:ih/2:flags=area,format=gbrp,scale=256:144:flags=neighbor,format=gray"})
    EXPECT_FALSE(DetectorReducido::de(otra, 960, 540)) << otra;
  EXPECT_FALSE(DetectorReducido::de(_detector_bgr(962, 540, 256, 144), 961, 540));  // no exact halving
}

// The quality frame made here is the scaler's, byte for byte, on pictures unlike the ones its
// checks use (smooth gradients that clip at both ends, single bright lines, noise), for the halved
// sizes of the usual sources; other forms of the branch are not taken.
TEST(PasadaGrafo, QualityFrameMadeHereIsTheScalers) {
  cv::RNG azar(5);
  for (const auto& [sw, sh] : std::vector<std::pair<int, int>>{
           {960, 540}, {640, 360}, {1920, 1080}, {540, 960}, {720, 540}, {1000, 562}, {683, 384}, {1352, 760}}) {
    SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh));
    const std::string cadena = "scale=320:180,format=gray";
    const auto c = CalidadReducida::de(cadena, sw, sh);
    ASSERT_TRUE(c);
    Grafo escala("[in]" + cadena + "[s]", sw, sh);
    RamaCalidad propia(*c);
    for (int k = 0; k < 4; ++k) {
      cv::Mat foto(sh, sw, CV_8UC3);
      if (k == 0) {
        for (int y = 0; y < sh; ++y)
          for (int x = 0; x < sw; ++x)
            foto.at<cv::Vec3b>(y, x) = {static_cast<uchar>(std::clamp(x * 300 / sw - 20, 0, 255)),
                                        static_cast<uchar>(y * 255 / sh), static_cast<uchar>((x * 7 + y * 3) % 256)};
      } else if (k == 1) {
        foto.setTo(cv::Scalar(0, 0, 0));
        for (int x = 3; x < sw; x += 37) foto.col(x).setTo(cv::Scalar(255, 255, 255));
        for (int y = 1; y < sh; y += 29) foto.row(y).setTo(cv::Scalar(255, 0, 255));
      } else {
        azar.fill(foto, cv::RNG::UNIFORM, 0, 256);
      }
      const Crudo crudo = crudo_de(foto);
      const cv::Mat esperado = escala.filtrar(*crudo).at(0);
      ASSERT_EQ(esperado.size(), cv::Size(320, 180));
      EXPECT_TRUE(iguales(propia.filtrar(*crudo), esperado)) << "picture " << k;
    }
    EXPECT_THROW(propia.filtrar(*crudo_de(cv::Mat(sh + 2, sw, CV_8UC3))), ErrorGrafo);
  }
  for (const char* otra : {"scale=320:180:flags=bilinear,format=gray", "scale=320:180,format=gray,format=bgr24",
                           "scale=320:180", "format=gray,scale=320:180"})
    EXPECT_FALSE(CalidadReducida::de(otra, 960, 540)) << otra;
  EXPECT_FALSE(CalidadReducida::de("scale=320:180,format=gray", 320, 180));  // no reduction
}

// An 8-bit 4:2:0 picture of luma `y`, its chroma from `azar`.
Crudo planar(const cv::Mat& y, AVPixelFormat formato, AVColorRange rango, cv::RNG& azar) {
  cv::Mat u((y.rows + 1) / 2, (y.cols + 1) / 2, CV_8UC1), v(u.size(), CV_8UC1);
  azar.fill(u, cv::RNG::UNIFORM, 0, 256);
  azar.fill(v, cv::RNG::UNIFORM, 0, 256);
  return crudo_planar(y, u, v, formato, rango);
}

// The quality frame made here from the luma of a 4:2:0 picture is the scaler's, byte for byte, in
// either range, on smooth gradients that clip, single bright lines and noise.
TEST(PasadaGrafo, QualityFrameOfAPlanarPictureIsTheScalers) {
  cv::RNG azar(11);
  const std::string cadena = "scale=320:180,format=gray";
  for (const auto& [sw, sh] : std::vector<std::pair<int, int>>{{640, 360}, {626, 354}, {480, 360}, {960, 540}, {360, 640}})
    for (const auto& [formato, rango] : std::vector<std::pair<AVPixelFormat, AVColorRange>>{
             {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED}, {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
             {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG}, {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED},
             {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG}}) {
      SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " format " + std::to_string(formato) + " range " +
                   std::to_string(rango));
      const auto c = CalidadReducida::de(cadena, sw, sh, formato, rango);
      ASSERT_TRUE(c);
      Grafo escala("[in]" + cadena + "[s]", sw, sh, {"s"}, formato);
      RamaCalidad propia(*c);
      for (int k = 0; k < 3; ++k) {
        cv::Mat y(sh, sw, CV_8UC1);
        if (k == 0) {
          for (int r = 0; r < sh; ++r)
            for (int x = 0; x < sw; ++x) y.at<uchar>(r, x) = static_cast<uchar>(std::clamp(x * 300 / sw - 20 + r / 9, 0, 255));
        } else if (k == 1) {
          y.setTo(16);
          for (int x = 3; x < sw; x += 37) y.col(x).setTo(235);
          for (int r = 1; r < sh; r += 29) y.row(r).setTo(255);
        } else {
          azar.fill(y, cv::RNG::UNIFORM, 0, 256);
        }
        const Crudo crudo = planar(y, formato, rango, azar);
        const cv::Mat esperado = escala.filtrar(*crudo).at(0);
        ASSERT_EQ(esperado.size(), cv::Size(320, 180));
        EXPECT_TRUE(iguales(propia.filtrar(*crudo), esperado)) << "picture " << k;
      }
      // A bgr24 picture is not this branch's.
      EXPECT_THROW(propia.filtrar(*crudo_de(cv::Mat(sh, sw, CV_8UC3))), ErrorGrafo);
    }
  EXPECT_FALSE(CalidadReducida::de(cadena, 640, 360, AV_PIX_FMT_YUV422P));
}

// A source read whole as decoded gets its quality frame made here; its detector branch stays in
// the graph.
TEST(PasadaGrafo, WholePlanarSourceHasItsQualityFrameMadeHere) {
  ParametrosComando p = parametros(640, 360, false);
  p.pix_fmt = "yuv420p";
  const Comando c = construir_comando(p);
  const auto r = partir(c, AVCOL_RANGE_MPEG);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->formato, AV_PIX_FMT_YUV420P);
  ASSERT_TRUE(r->calidad);
  EXPECT_EQ(r->calidad->formato, AV_PIX_FMT_YUV420P);
  EXPECT_FALSE(r->detector);
  EXPECT_EQ(r->resto_reducido, "[in]" + c.ramas.detector + "[sd]");
}

TEST(PasadaGrafo, FramesComeBackInOrderFromEveryThread) {
  GrafoEnHilos g("[in]scale=8:4:flags=neighbor[s]", 16, 8, 4, 6);
  EXPECT_EQ(g.hilos(), 4);
  int puestos = 0, sacados = 0;
  while (sacados < 40) {
    while (puestos < 40 && g.en_vuelo() < g.tope()) g.poner(lleno(16, 8, puestos++));
    if (puestos < 40) {
      EXPECT_THROW(g.poner(lleno(16, 8, 0)), std::logic_error);  // never more than the bound
    }
    cv::Mat m = g.sacar();
    ASSERT_EQ(m.rows, 4);
    ASSERT_EQ(m.cols, 8);
    EXPECT_EQ(m.at<cv::Vec3b>(2, 3)[1], sacados) << "frame " << sacados;
    ++sacados;
  }
  EXPECT_EQ(g.en_vuelo(), 0u);
  EXPECT_THROW(g.sacar(), std::logic_error);
}

TEST(PasadaGrafo, GraphErrorsAreErrorsNotEnds) {
  {
    GrafoEnHilos g("[in]no_such_filter[s]", 16, 8, 2, 4);
    g.poner(lleno(16, 8, 1));
    EXPECT_THROW(g.sacar(), ErrorGrafo);
  }
  {
    GrafoEnHilos g("[in]null[s]", 16, 8, 2, 4);
    g.poner(lleno(8, 8, 1));  // not the graph's size
    g.poner(lleno(16, 8, 2));
    EXPECT_THROW(g.sacar(), ErrorGrafo);
    EXPECT_EQ(g.sacar().at<cv::Vec3b>(0, 0)[0], 2);  // the next frame still comes
  }
  {
    // Dropped with frames in flight and threads waiting: every thread ends.
    const int antes = hilos_del_proceso();
    auto g = std::make_unique<GrafoEnHilos>("[in]null[s]", 16, 8, 3, 4);
    g->poner(lleno(16, 8, 1));
    g->poner(lleno(16, 8, 2));
    g.reset();
    EXPECT_EQ(hilos_tras_unir(antes), antes);
  }
}

// Every composite picture of the fast mode (frame skipping, delayed delivery) with the viewer copy
// on, the graph run here against the one-child reader, frame by frame.
struct CasoIgual {
  const char* nombre;
  int w, h;
  mp::Codec codec;
  bool diez;
  std::string pix_fmt;
  int rot;
  std::string tubo;     // the format of the pictures the child sends
  std::string filtro;   // on the source's pictures, before they are encoded
  bool aqui = false;    // the child would only halve or send as decoded: the file is decoded here
};
void PrintTo(const CasoIgual& c, std::ostream* os) { *os << c.nombre; }

class PasadaGrafoIgual : public ::testing::TestWithParam<CasoIgual> {};

TEST_P(PasadaGrafoIgual, SamePicturesAsOneChild) {
  const CasoIgual& c = GetParam();
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  prueba::Entorno noref("RUVO_LECTURA_NOREF", nullptr);
  prueba::Entorno hilos("RUVO_LECTURA_HILOS", nullptr);
  mp::Video v;
  v.duracion = 1.2;
  v.fps = "10";
  v.ancho = c.w;
  v.alto = c.h;
  v.codec = c.codec;
  v.diez_bits = c.diez;
  v.pix_fmt = c.pix_fmt;
  v.gop = 5;
  v.filtro = c.filtro;
  v.audio.tipo = mp::TipoAudio::seno;
  const std::string ruta = mp::video(v).string();
  prueba::Carpeta dir;

  struct Cuadro {
    cv::Mat det, vista, mini, cal;
  };
  auto leer = [&](const char* grafo, const std::string& copia, bool* en_proceso, bool decodificar_aqui = true) {
    prueba::Entorno e("RUVO_LECTURA_GRAFO", grafo);
    const fs::path proxy = dir.ruta() / "proxies" / copia;
    ServiciosLectura servicios;
    servicios.decodificar_aqui = decodificar_aqui;
    LecturaChica l(ruta, 10.0, 12, c.rot, std::nullopt, proxy, 3, servicios);
    EXPECT_FALSE(l.noref());
    EXPECT_EQ(l.decodifica_aqui(), decodificar_aqui && grafo == nullptr && c.aqui);
    EXPECT_EQ(l.pid_hija() > 0, !l.decodifica_aqui());
    // Some thumbnails and views made ahead on the graph's threads, the others when asked for.
    l.pedir_miniaturas([](long long n) { return n % 3 != 1; });
    l.pedir_vistas([](long long n) { return n % 2 == 0; });
    *en_proceso = l.partida();
    if (*en_proceso) {
      const auto& a = l.comando();
      const auto tubo = std::find(a.begin(), a.end(), "pipe:1");
      EXPECT_TRUE(tubo - a.begin() >= 2 && tubo[-2] == "-pix_fmt" && tubo[-1] == c.tubo);
    }
    std::vector<Cuadro> r;
    while (auto x = l.read()) r.push_back({x.cuadro, l.vista().clone(), l.miniatura().clone(), l.calidad.clone()});
    EXPECT_FALSE(l.incompleta) << l.error;
    EXPECT_TRUE(l.terminar_proxy());
    EXPECT_TRUE(fs::exists(proxy));
    EXPECT_GT(std::stoi("0" + mp::valor(proxy, "stream=nb_frames", "v:0")), 0);
    return r;
  };
  bool uno = true, partida = false;
  const auto antes = leer("0", "uno.mp4", &uno);
  ASSERT_EQ(antes.size(), 12u);
  EXPECT_FALSE(uno);
  // The graph here from the child's pipe, and (where the child would only halve) from the
  // decoding here.
  std::vector<std::pair<std::string, bool>> modos = {{"dos.mp4", true}};
  if (c.aqui) modos.push_back({"tres.mp4", false});
  for (const auto& [copia, aqui] : modos) {
    SCOPED_TRACE(aqui ? "decoded here" : "child's pipe");
    const auto ahora = leer(nullptr, copia, &partida, aqui);
    EXPECT_TRUE(partida);
    ASSERT_EQ(ahora.size(), antes.size());
    for (std::size_t i = 0; i < antes.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_TRUE(iguales(ahora[i].det, antes[i].det));
      EXPECT_TRUE(iguales(ahora[i].vista, antes[i].vista));
      EXPECT_TRUE(iguales(ahora[i].mini, antes[i].mini));
      EXPECT_TRUE(iguales(ahora[i].cal, antes[i].cal));
    }
    EXPECT_EQ(mp::valor(dir.ruta() / "proxies" / copia, "stream=width", "v:0"),
              mp::valor(dir.ruta() / "proxies" / "uno.mp4", "stream=width", "v:0"));
    EXPECT_EQ(mp::valor(dir.ruta() / "proxies" / copia, "stream=nb_frames", "v:0"), "12");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fuentes, PasadaGrafoIgual,
    ::testing::Values(CasoIgual{"h264_1080p", 1920, 1080, mp::Codec::h264, false, "", 0, "bgr24", "", true},
                      // A 720p source's copy leaves before the halving: its child does more than halve.
                      CasoIgual{"hevc10_720p_rot90", 1280, 720, mp::Codec::hevc, true, "", 90, "bgr24"},
                      CasoIgual{"full_range_1080p", 1920, 1080, mp::Codec::h264, false, "yuvj420p", 0, "bgr24", "",
                                true},
                      CasoIgual{"bt709_tv_1080p", 1920, 1080, mp::Codec::h264, false, "", 0, "bgr24",
                                "setparams=colorspace=bt709:range=tv:color_primaries=bt709:color_trc=bt709", true},
                      CasoIgual{"h264_640x360", 640, 360, mp::Codec::h264, false, "", 0, "yuv420p", "", true},
                      // The matrix and range the source is tagged with change its bgr24 pictures.
                      CasoIgual{"bt709_tv_640x360", 640, 360, mp::Codec::h264, false, "", 0, "yuv420p",
                                "setparams=colorspace=bt709:range=tv:color_primaries=bt709:color_trc=bt709", true},
                      CasoIgual{"bt709_pc_626x354", 626, 354, mp::Codec::h264, false, "", 0, "yuvj420p",
                                "setparams=colorspace=bt709:range=pc"},
                      CasoIgual{"hevc10_854x480_rot90", 854, 480, mp::Codec::hevc, true, "", 90, "bgr24"},
                      // A tagged source's pictures made bgr24 by the child, halved or whole.
                      CasoIgual{"bt709_tv_720p", 1280, 720, mp::Codec::h264, false, "", 0, "bgr24",
                                "setparams=colorspace=bt709:range=tv:color_primaries=bt709:color_trc=bt709"},
                      CasoIgual{"hevc10_bt709_tv_854x480", 854, 480, mp::Codec::hevc, true, "", 0, "bgr24",
                                "setparams=colorspace=bt709:range=tv:color_primaries=bt709:color_trc=bt709"},
                      CasoIgual{"full_range_480x360_rot180", 480, 360, mp::Codec::h264, false, "yuvj420p", 180,
                                "yuvj420p"}),
    [](const ::testing::TestParamInfo<CasoIgual>& i) { return std::string(i.param.nombre); });

// What a caller keeps of one frame's pictures is not changed by the frames read after it, with
// the graph here (pictures made on demand) and with one child (pictures cut from the composite).
TEST(PasadaGrafo, KeptPicturesOutliveLaterReads) {
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  mp::Video v;
  v.duracion = 1.0;
  v.fps = "10";
  v.ancho = 1280;
  v.alto = 720;
  v.patron = "testsrc2";
  const std::string ruta = mp::video(v).string();
  for (const char* grafo : {"0", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(grafo ? "one child" : "graph here");
    prueba::Entorno e("RUVO_LECTURA_GRAFO", grafo);
    LecturaChica l(ruta, 10.0, 10, 0, std::nullopt, std::nullopt, 2);
    EXPECT_EQ(l.hilos_grafo() > 0, grafo == nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(l.read().ok);  // past the repeated first frame
    const cv::Mat mini = l.miniatura(), vista = l.vista(), calidad = l.calidad;
    const cv::Mat copias[] = {mini.clone(), vista.clone(), calidad.clone()};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(l.read().ok);
    EXPECT_FALSE(iguales(l.miniatura(), copias[0]));  // the clip moves
    EXPECT_FALSE(iguales(l.calidad, copias[2]));
    (void)l.vista();
    EXPECT_TRUE(iguales(mini, copias[0]));
    EXPECT_TRUE(iguales(vista, copias[1]));
    EXPECT_TRUE(iguales(calidad, copias[2]));
  }
}

// The viewer copy's short side is 540 (a smaller source keeps its size) whether or not the
// analysis halves the decoded picture first, with the graph here and with one child; the
// analysis's pictures are those of a pass that makes no copy.
TEST(PasadaGrafo, ViewerCopyKeepsItsShortSideWhateverTheHalving) {
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  prueba::Entorno paso("RUVO_RAPIDA_PASO", nullptr);
  prueba::Entorno noref("RUVO_LECTURA_NOREF", nullptr);
  struct Caso {
    int w, h, rot;
    const char* copia;
  };
  const Caso casos[] = {{1280, 720, 0, "960x540"},  {1280, 720, 90, "540x960"}, {1920, 1080, 0, "960x540"},
                        {1280, 1024, 0, "676x540"}, {640, 360, 0, "640x360"}};
  prueba::Carpeta dir;
  for (const Caso& k : casos) {
    mp::Video v;
    v.duracion = 0.8;
    v.fps = "10";
    v.ancho = k.w;
    v.alto = k.h;
    v.gop = 4;
    v.patron = "testsrc2";
    const std::string ruta = mp::video(v).string();
    for (const char* grafo : {"0", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " rot " + std::to_string(k.rot) +
                   (grafo ? " one child" : " graph here"));
      prueba::Entorno e("RUVO_LECTURA_GRAFO", grafo);
      const fs::path proxy = dir.ruta() / "proxies" / "c.mp4";
      std::vector<std::vector<cv::Mat>> con, sin;
      {
        LecturaChica l(ruta, 10.0, 8, k.rot, std::nullopt, proxy);
        while (auto x = l.read())
          con.push_back({x.cuadro.clone(), l.vista().clone(), l.miniatura().clone(), l.calidad.clone()});
        ASSERT_TRUE(l.terminar_proxy()) << l.error;
      }
      {
        LecturaChica l(ruta, 10.0, 8, k.rot);
        while (auto x = l.read())
          sin.push_back({x.cuadro.clone(), l.vista().clone(), l.miniatura().clone(), l.calidad.clone()});
      }
      EXPECT_EQ(mp::valor(proxy, "stream=width", "v:0") + "x" + mp::valor(proxy, "stream=height", "v:0"), k.copia);
      EXPECT_EQ(mp::valor(proxy, "stream=nb_frames", "v:0"), "8");
      ASSERT_EQ(con.size(), 8u);
      ASSERT_EQ(sin.size(), con.size());
      for (std::size_t i = 0; i < con.size(); ++i)
        for (std::size_t j = 0; j < con[i].size(); ++j) EXPECT_TRUE(iguales(con[i][j], sin[i][j])) << i << " " << j;
      fs::remove(proxy);
    }
  }
}

TEST(PasadaGrafo, KilledChildOrPauseEndTheReaderAndItsThreads) {
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  prueba::Entorno grafo("RUVO_LECTURA_GRAFO", nullptr);
  // A large source (halved by the child, the rest of its graph run here), a small one (its
  // decoded picture sent, the whole graph run here) and a small 10-bit one (its three pipes read
  // here).
  ServiciosLectura con_hija;
  con_hija.decodificar_aqui = false;
  for (const auto& [ancho, alto, diez] : {std::tuple{1280, 720, false}, std::tuple{640, 360, false},
                                         std::tuple{640, 360, true}}) {
    SCOPED_TRACE(std::to_string(ancho) + "x" + std::to_string(alto) + (diez ? " 10-bit" : ""));
    mp::Video v;
    v.duracion = 4.0;
    v.fps = "10";
    v.ancho = ancho;
    v.alto = alto;
    v.diez_bits = diez;
    v.gop = 5;
    const std::string ruta = mp::video(v).string();
    const int antes = hilos_del_proceso();
    {
      LecturaChica l(ruta, 10.0, 40, 0, std::nullopt, std::nullopt, 3, con_hija);
      ASSERT_EQ(l.hilos_grafo(), 3);
      ASSERT_TRUE(l.read().ok);
      const pid_t pid = l.pid_hija();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, SIGKILL), 0);
      int n = 1;
      while (l.read()) ++n;
      EXPECT_LT(n, 40);
      EXPECT_TRUE(l.incompleta);
      EXPECT_EQ(l.hilos_grafo(), 0);
      EXPECT_FALSE(existe_proceso(pid));
      EXPECT_EQ(hilos_tras_unir(antes), antes);
    }
    {
      auto l = std::make_unique<LecturaChica>(ruta, 10.0, 40, 0, std::nullopt, std::nullopt, 3, con_hija);
      ASSERT_TRUE(l->read().ok);
      const pid_t pid = l->pid_hija();
      ASSERT_GT(pid, 0);
      plataforma::registrar_interrupcion(SIGTERM);
      EXPECT_THROW(l->read(), plataforma::Interrupcion);
      l.reset();
      plataforma::limpiar_interrupcion();
      EXPECT_FALSE(existe_proceso(pid));
      EXPECT_EQ(hilos_tras_unir(antes), antes);
    }
    {
      // The child stalls while the graph's threads wait on its pipe: a pause still reaches the
      // reader, and closing it ends the threads waiting there.
      prueba::grupo_propio();
      auto l = std::make_unique<LecturaChica>(ruta, 10.0, 40, 0, std::nullopt, std::nullopt, 3, con_hija);
      ASSERT_TRUE(l->read().ok);
      const pid_t pid = l->pid_hija();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      std::thread pausa([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        plataforma::registrar_interrupcion(SIGTERM);
      });
      EXPECT_THROW(
          {
            while (l->read()) {
            }
          },
          plataforma::Interrupcion);
      pausa.join();
      ::kill(pid, SIGCONT);
      l.reset();
      plataforma::limpiar_interrupcion();
      EXPECT_FALSE(existe_proceso(pid));
      EXPECT_EQ(hilos_tras_unir(antes), antes);
    }
  }
}

// Where the child would only halve, no child reads the pictures: a complete pass installs its
// copy, and an early close, a pause or a file cut short end the decoder's and the graph's threads
// and drop the copy.
TEST(PasadaGrafo, DecodingHereEndsItsThreadsAndKeepsTheCopysRules) {
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  prueba::Entorno grafo("RUVO_LECTURA_GRAFO", nullptr);
  mp::Video v;
  v.duracion = 4.0;
  v.fps = "10";
  v.ancho = 1920;
  v.alto = 1080;
  v.gop = 5;
  v.audio.tipo = mp::TipoAudio::seno;
  const std::string ruta = mp::video(v).string();
  prueba::Carpeta dir;
  const fs::path proxy = dir.ruta() / "proxies" / "aqui.mp4";
  const int antes = hilos_del_proceso();
  auto sin_copia = [&](const fs::path& parcial) {
    EXPECT_FALSE(fs::exists(parcial));
    EXPECT_FALSE(fs::exists(proxy));
    EXPECT_FALSE(fs::exists(parcial_video(parcial)));
    EXPECT_FALSE(fs::exists(parcial_sonido(parcial)));
  };
  {
    LecturaChica l(ruta, 10.0, 40, 0, std::nullopt, proxy, 3);
    ASSERT_TRUE(l.decodifica_aqui());
    EXPECT_EQ(l.pid_hija(), -1);
    int n = 0;
    while (l.read()) ++n;
    EXPECT_EQ(n, 40);
    EXPECT_FALSE(l.incompleta) << l.error;
    EXPECT_TRUE(l.terminar_proxy());
    EXPECT_EQ(mp::valor(proxy, "stream=nb_frames", "v:0"), "40");
    EXPECT_EQ(mp::valor(proxy, "stream=codec_type", "a:0"), "audio");
    EXPECT_EQ(hilos_tras_unir(antes), antes);
    fs::remove(proxy);
  }
  {
    LecturaChica l(ruta, 10.0, 40, 0, std::nullopt, proxy, 3);
    ASSERT_TRUE(l.decodifica_aqui());
    const fs::path parcial = *l.parcial();
    ASSERT_TRUE(l.read().ok);
    ASSERT_TRUE(l.read().ok);
    l.cerrar();
    EXPECT_EQ(hilos_tras_unir(antes), antes);
    EXPECT_FALSE(l.read().ok);
    EXPECT_FALSE(l.terminar_proxy());
    sin_copia(parcial);
  }
  {
    auto l = std::make_unique<LecturaChica>(ruta, 10.0, 40, 0, std::nullopt, proxy, 3);
    ASSERT_TRUE(l->decodifica_aqui());
    const fs::path parcial = *l->parcial();
    ASSERT_TRUE(l->read().ok);
    plataforma::registrar_interrupcion(SIGTERM);
    EXPECT_THROW(l->read(), plataforma::Interrupcion);
    l.reset();  // the unwinding drops the reader
    plataforma::limpiar_interrupcion();
    EXPECT_EQ(hilos_tras_unir(antes), antes);
    sin_copia(parcial);
  }
  {
    mp::Video t = v;
    t.truncar_bytes = fs::file_size(ruta) * 6 / 10;
    LecturaChica l(mp::video(t).string(), 10.0, 40, 0, std::nullopt, proxy, 3);
    ASSERT_TRUE(l.decodifica_aqui());
    const fs::path parcial = *l.parcial();
    int n = 0;
    while (l.read()) ++n;
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 37);
    EXPECT_TRUE(l.incompleta);
    EXPECT_FALSE(l.terminar_proxy());
    sin_copia(parcial);
    EXPECT_EQ(hilos_tras_unir(antes), antes);
  }
}

TEST(PasadaGrafo, GraphFailureIsTheReadersError) {
  prueba::Entorno rapida("RUVO_RAPIDA", nullptr);
  prueba::Entorno grafo("RUVO_LECTURA_GRAFO", nullptr);
  mp::Video v;
  v.duracion = 2.0;
  v.fps = "10";
  v.ancho = 1280;
  v.alto = 720;
  const std::string ruta = mp::video(v).string();
  prueba::Carpeta dir;
  const fs::path proxy = dir.ruta() / "proxies" / "fallo.mp4";
  const int antes = hilos_del_proceso();
  for (const char* texto : {"[in]no_such_filter[s]", "[in]scale=64:64[s]"}) {  // no graph; a wrong size
    SCOPED_TRACE(texto);
    ServiciosLectura servicios;
    servicios.grafo = [&](const std::string&) { return std::string(texto); };
    LecturaChica l(ruta, 10.0, 20, 0, std::nullopt, proxy, 2, servicios);
    const fs::path parcial = *l.parcial();
    const pid_t pid = l.pid_hija();
    EXPECT_THROW(l.read(), ErrorGrafo);
    EXPECT_TRUE(l.incompleta);
    EXPECT_NE(l.error.find("grafo de la lectura"), std::string::npos) << l.error;
    EXPECT_FALSE(existe_proceso(pid));
    EXPECT_EQ(hilos_tras_unir(antes), antes);
    EXPECT_FALSE(l.read().ok);  // closed, not restarted
    EXPECT_FALSE(l.terminar_proxy());
    EXPECT_FALSE(fs::exists(parcial));
    EXPECT_FALSE(fs::exists(proxy));
  }
}
