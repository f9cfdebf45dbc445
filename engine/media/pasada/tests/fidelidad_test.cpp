// Every picture of the pass against OpenCV's resize of the same decoded full frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "media/generador.h"
#include "pasada/lectura_chica.h"
#include "plataforma/subproceso.h"

using namespace pasada;
namespace mp = medios_prueba;

namespace {

// Full frames as ffmpeg decodes them (no rotation applied), bgr24, one at a time.
class Referencia {
 public:
  // `w` and `h` must be the stored size of the clip: the pipe carries bare pixels with no marks
  // between frames, so another size would cut them in the wrong places. "-noautorotate" keeps that
  // size for a clip with a rotation tag.
  Referencia(const std::string& ruta, int w, int h) : w_(w), h_(h) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    proc_ = plataforma::Proceso::lanzar({"ffmpeg", "-v", "error", "-nostdin", "-noautorotate", "-i", "file:" + ruta,
                                         "-f", "rawvideo", "-pix_fmt", "bgr24", "pipe:1"},
                                        op);
  }
  // Gives the next frame in memory of its own, or an empty Mat at the end, on a read error, or
  // where the last frame is incomplete.
  cv::Mat siguiente() {
    cv::Mat m(h_, w_, CV_8UC3);
    size_t n = m.total() * 3, hecho = 0;
    while (hecho < n) {
      // A pipe hands over far less than a frame at a time (1920 x 1080 x 3 is 6220800 bytes), so
      // the reads go on until the frame is full.
      ssize_t k = ::read(proc_.fd_salida(), m.data + hecho, n - hecho);
      if (k <= 0) return {};
      hecho += static_cast<size_t>(k);
    }
    return m;
  }

 private:
  int w_, h_;
  plataforma::Proceso proc_;
};

// Mean absolute difference over pixels and channels, in levels of 255: channel means of 1, 2 and 3
// give 2. Both pictures must have the same size and type, or absdiff throws.
double media_dif(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  cv::Scalar s = cv::mean(d);
  double t = 0;
  for (int i = 0; i < a.channels(); ++i) t += s[i];
  return t / a.channels();
}

// Any other angle returns the same picture, sharing its pixels, as the pass turns nothing for it.
cv::Mat girar(const cv::Mat& m, int rot) {
  cv::Mat r;
  if (rot == 90) cv::rotate(m, r, cv::ROTATE_90_CLOCKWISE);
  else if (rot == -90) cv::rotate(m, r, cv::ROTATE_90_COUNTERCLOCKWISE);
  else if (rot == 180) cv::rotate(m, r, cv::ROTATE_180);
  else r = m;
  return r;
}

struct Cifras {
  double detector = 0, miniatura = 0, vista = 0, calidad = 0;
  int cuadros = 0;
};

// `rot` is the turn asked of the pass, while `etiqueta` is only written into the file. `rapida`
// chooses between the halved input and the full-frame graph.
struct CasoFidelidad {
  const char* nombre;
  int w, h;
  mp::Codec codec;
  bool diez;
  int rot;
  bool rapida;
  int etiqueta;  // rotation tag of the container: the pass must ignore it
  // Largest mean absolute difference accepted per picture, in levels of 255.
  double max_detector, max_miniatura, max_vista, max_calidad;
};

// GoogleTest finds this by its name and prints the case's name in place of its raw bytes.
void PrintTo(const CasoFidelidad& c, std::ostream* os) { *os << c.nombre; }

class Fidelidad : public ::testing::TestWithParam<CasoFidelidad> {};

TEST_P(Fidelidad, PicturesMatchOpenCvResizeOfTheFullFrame) {
  const auto& c = GetParam();
  // The fast mode is the default, so unsetting the variable selects it. This has to come before
  // the reader is made.
  if (c.rapida) ::unsetenv("RUVO_RAPIDA");
  else ::setenv("RUVO_RAPIDA", "0", 1);
  mp::Video v;
  // One second at 8 frames per second makes the 8 frames expected below.
  v.duracion = 1.0;
  v.fps = "8";
  v.ancho = c.w;
  v.alto = c.h;
  v.codec = c.codec;
  v.diez_bits = c.diez;
  v.gop = 4;
  v.rotacion = c.etiqueta;
  const std::string ruta = mp::video(v).string();

  const Geometria g = geometria(c.w, c.h, c.rot);
  // OpenCV's pictures of every decoded frame; delivered frame k is matched with frame k.
  struct Esperado {
    cv::Mat det, mini, vis, cal;
  };
  std::vector<Esperado> esperados;
  {
    Referencia ref(ruta, c.w, c.h);
    // Only the small pictures are kept; each full frame is let go once they are made.
    for (cv::Mat full = ref.siguiente(); !full.empty(); full = ref.siguiente()) {
      Esperado e;
      cv::Mat gris;
      cv::resize(full, e.det, {g.dw, g.dh}, 0, 0, cv::INTER_LINEAR);
      cv::cvtColor(full, gris, cv::COLOR_BGR2GRAY);
      // Turned before the resize, in the graph's order: at 90 degrees 1920x1080 becomes 1080x1920
      // and then 160x284. The other three pictures are not turned.
      cv::resize(girar(gris, c.rot), e.mini, {MINIATURA, g.mh}, 0, 0, cv::INTER_LINEAR);
      cv::resize(full, e.vis, {g.w, g.h}, 0, 0, cv::INTER_AREA);
      cv::resize(gris, e.cal, {CALIDAD_W, CALIDAD_H}, 0, 0, cv::INTER_AREA);
      esperados.push_back(std::move(e));
    }
  }
  // Stops here if the reference itself is short, since the comparisons below would then mean
  // nothing.
  ASSERT_EQ(esperados.size(), 8u);

  LecturaChica lec(ruta, 8.0, 8, c.rot);
  Cifras peor;
  int n = 0;
  while (true) {
    auto r = lec.read();
    if (!r) break;
    // The sizes are asserted before any comparison because absdiff throws on pictures of different
    // sizes.
    ASSERT_EQ(r.cuadro.rows, g.dh);
    ASSERT_EQ(r.cuadro.cols, g.dw);
    ASSERT_EQ(r.cuadro.type(), CV_8UC3);
    ASSERT_EQ(lec.miniatura().rows, g.mh);
    ASSERT_EQ(lec.miniatura().cols, MINIATURA);
    ASSERT_EQ(lec.miniatura().type(), CV_8UC1);
    ASSERT_EQ(lec.calidad.rows, CALIDAD_H);
    ASSERT_EQ(lec.calidad.cols, CALIDAD_W);
    ASSERT_EQ(lec.vista().rows, g.h);
    ASSERT_EQ(lec.vista().cols, g.w);
    EXPECT_TRUE(r.cuadro.isContinuous() && lec.miniatura().isContinuous() && lec.calidad.isContinuous());

    // Guards the index below should the pass deliver more frames than the reference.
    ASSERT_LT(static_cast<std::size_t>(n), esperados.size());
    const Esperado& e = esperados[static_cast<std::size_t>(n)];
    Cifras mejor{media_dif(r.cuadro, e.det), media_dif(lec.miniatura(), e.mini), media_dif(lec.vista(), e.vis),
                 media_dif(lec.calidad, e.cal), 0};
    // The neighbours of frame k are farther from it than frame k itself.
    for (int j : {n - 1, n + 1}) {
      // The first frame has no previous neighbour and the last has no next.
      if (j < 0 || j >= static_cast<int>(esperados.size())) continue;
      // Catches an order shifted by one frame, which the thresholds alone could let through where
      // neighbouring frames look alike.
      EXPECT_LT(mejor.miniatura, media_dif(lec.miniatura(), esperados[static_cast<std::size_t>(j)].mini))
          << "frame " << n << " against " << j;
    }
    // The worst frame is kept, not the mean, so that one bad picture is not hidden by seven good
    // ones.
    peor.detector = std::max(peor.detector, mejor.detector);
    peor.miniatura = std::max(peor.miniatura, mejor.miniatura);
    peor.vista = std::max(peor.vista, mejor.vista);
    peor.calidad = std::max(peor.calidad, mejor.calidad);
    ++n;
  }
  // Printed on success too, so the margin left under each threshold can be seen when one has to be
  // changed.
  std::printf("%s: %d frames, worst mean diff detector %.2f thumbnail %.2f view %.2f quality %.2f\n", c.nombre,
              n, peor.detector, peor.miniatura, peor.vista, peor.calidad);
  // With the guard above, this makes the match one to one: no frame lost and none added.
  EXPECT_EQ(n, 8);
  EXPECT_FALSE(lec.incompleta);
  EXPECT_LE(peor.detector, c.max_detector);
  EXPECT_LE(peor.miniatura, c.max_miniatura);
  EXPECT_LE(peor.vista, c.max_vista);
  EXPECT_LE(peor.calidad, c.max_calidad);
  ::unsetenv("RUVO_RAPIDA");
}

INSTANTIATE_TEST_SUITE_P(
    Pasada, Fidelidad,
    ::testing::Values(
        // Thresholds sit a little above what this ffmpeg gives; OpenCV differs by the colour
        // conversion and, off the exact paths, by the area-then-neighbour approximation.
        CasoFidelidad{"h264_1080p", 1920, 1080, mp::Codec::h264, false, 0, true, 0, 2.5, 1.5, 2.0, 1.5},
        CasoFidelidad{"h264_1080p_exacta", 1920, 1080, mp::Codec::h264, false, 0, false, 0, 5.0, 1.5, 3.0, 1.5},
        CasoFidelidad{"h264_1080p_etiqueta90", 1920, 1080, mp::Codec::h264, false, 0, true, 90, 2.5, 1.5, 2.0, 1.5},
        CasoFidelidad{"hevc10_4k", 3840, 2160, mp::Codec::hevc, true, 0, true, 0, 2.5, 1.0, 1.5, 1.2},
        CasoFidelidad{"hevc10_4k_exacta", 3840, 2160, mp::Codec::hevc, true, 0, false, 0, 6.5, 1.2, 2.0, 1.5},
        CasoFidelidad{"hevc_1080p_rot90", 1920, 1080, mp::Codec::hevc, false, 90, true, 0, 2.5, 1.2, 2.0, 1.5},
        CasoFidelidad{"h264_4k_rot_menos90", 3840, 2160, mp::Codec::h264, false, -90, true, 0, 3.0, 1.2, 1.8, 1.5},
        CasoFidelidad{"h264_10_720p_rot180", 1280, 720, mp::Codec::h264, true, 180, false, 0, 4.5, 1.6, 2.2, 1.6},
        // 640 x 360: the thumbnail's exact chain (factor 4) gives OpenCV's picture bit for bit.
        CasoFidelidad{"h264_640x360", 640, 360, mp::Codec::h264, false, 0, true, 0, 5.5, 0.05, 0.8, 1.5}),
    [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
