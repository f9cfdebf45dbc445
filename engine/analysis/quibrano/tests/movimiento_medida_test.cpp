/*
 * Holds the sampler's own phase correlation and pair measure to OpenCV's results, number for
 * number. Frames of a pan and a zoom are first compared pair by pair at several sizes, then whole
 * sampled ranges are compared with the per-pair formula. The comparisons with OpenCV use exact
 * equality, so a change in the order of floating-point work can fail them even when the result
 * looks the same.
 */
#include "quibrano/movimiento_medida.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "clips.h"
#include "movimiento_formula.h"
#include "perfiles_clips.h"
#include "quibrano/movimiento.h"

namespace quibrano {
namespace {

// phaseCorrelate accepts only floating-point pictures, while the sampled frames are 8-bit.
cv::Mat flotante(const cv::Mat& g8) {
  cv::Mat f;
  g8.convertTo(f, CV_32F);
  return f;
}

// The sampler's frames of the pan and the zoom, once.
const std::vector<cv::Mat>& cuadros_pan() {
  // The static local decodes the clip on the first call only, and the returned reference stays
  // valid for the rest of the run.
  static const auto c = _mov_grises(quibrano_prueba::pan().string(), 0.5, 2.5, 0.5);
  return c;
}
const std::vector<cv::Mat>& cuadros_zoom() {
  static const auto c = _mov_grises(quibrano_prueba::zoom_dentro().string(), 0.5, 2.5, 0.5);
  return c;
}

TEST(MovimientoMedida, LaCorrelacionDeFaseYElParIgualanAOpenCV) {
  ASSERT_GE(cuadros_pan().size(), 3u);
  ASSERT_GE(cuadros_zoom().size(), 3u);
  // The first size in the table below is this one, so that round uses the frames as sampled, with
  // no resize.
  ASSERT_EQ(cuadros_pan()[0].size(), cv::Size(480, 270));
  struct Par {
    const char* nombre;
    cv::Mat a, b;
  };
  const std::vector<Par> pares = {
      {"quieto", cuadros_pan()[1], cuadros_pan()[1]},
      {"paneo", cuadros_pan()[0], cuadros_pan()[1]},
      {"paneo largo", cuadros_pan()[0], cuadros_pan()[2]},
      {"zoom", cuadros_zoom()[0], cuadros_zoom()[1]},
      {"sin relación", cuadros_pan()[0], cuadros_zoom()[2]},
  };
  // The sampler's size; one padded to the DFT size; odd sizes the DFT takes as they are (odd
  // halves in the quadrant swap, a lone last column); a single row (OpenCV's one-row path).
  const std::vector<cv::Size> tamanos = {{480, 270}, {481, 271}, {135, 75}, {225, 81}, {320, 1}};
  for (const auto& par : pares)
    for (const cv::Size t : tamanos) {
      SCOPED_TRACE(std::string(par.nombre) + " " + std::to_string(t.width) + "x" + std::to_string(t.height));
      cv::Mat a = par.a, b = par.b;
      if (t != a.size()) {
        // The Mat copies share pixels with the pair, but a differing size makes resize allocate a
        // new buffer, so the pair stays intact for the next size.
        cv::resize(par.a, a, t, 0, 0, cv::INTER_AREA);
        cv::resize(par.b, b, t, 0, 0, cv::INTER_AREA);
      }
      // OpenCV gets both pictures at once; the sampler transforms each frame apart and then
      // correlates the two spectra, which lets one spectrum serve two pairs.
      const cv::Point2d esperado = cv::phaseCorrelate(flotante(a), flotante(b));
      const cv::Point2d d = correlacion_fase(espectro_fase(flotante(a)), espectro_fase(flotante(b)));
      EXPECT_EQ(d.x, esperado.x);
      EXPECT_EQ(d.y, esperado.y);
      if (t.height < 2) continue;  // too small for the tracker's pyramid
      const MuestraMov m = medir_par(CuadroMov(a.clone()), CuadroMov(b.clone()));
      const MuestraMov o = quibrano_prueba::formula_por_par(a, b);
      EXPECT_EQ(m[0], o[0]);
      EXPECT_EQ(m[1], o[1]);
      EXPECT_EQ(m[2], o[2]);
    }
  // The shifts are real ones: the pan moves the picture, the still pair does not.
  const cv::Point2d quieto = correlacion_fase(espectro_fase(flotante(pares[0].a)), espectro_fase(flotante(pares[0].b)));
  // Equal numbers alone would also pass if both sides returned zero, so a still pair must give
  // about 0 and the pan more than 20 pixels.
  EXPECT_NEAR(quieto.x, 0.0, 1e-6);
  EXPECT_GT(std::abs(correlacion_fase(espectro_fase(flotante(pares[1].a)), espectro_fase(flotante(pares[1].b))).x), 20.0);
}

TEST(MovimientoMedida, ElMuestreoIgualaLaFormulaPorPar) {
  struct Caso {
    std::string video;
    double start, end, paso;
  };
  const std::vector<Caso> casos = {
      {quibrano_prueba::pan().string(), 0.5, 4.5, 0.5},
      {quibrano_prueba::zoom_dentro().string(), 0.5, 3.5, 0.5},
      {quibrano_prueba::clip(quibrano_prueba::base_h264()).string(), 0.0, 3.0, 0.2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.video);
    // Forgets earlier measurements, so the samples come from the video and not from memory.
    _mov_reiniciar();
    const auto cuadros = _mov_grises(c.video, c.start, c.end, c.paso);
    ASSERT_GE(cuadros.size(), 5u);
    const MuestrasMov m = muestras_movimiento(c.video, c.start, c.end, c.paso);
    // Each sample belongs to two neighbouring frames, so n frames give n - 1 samples, and sample i
    // compares frames i and i + 1.
    ASSERT_EQ(m->size(), cuadros.size() - 1);
    for (size_t i = 0; i + 1 < cuadros.size(); ++i) {
      const MuestraMov o = quibrano_prueba::formula_por_par(cuadros[i], cuadros[i + 1]);
      EXPECT_EQ((*m)[i][0], o[0]) << i;
      EXPECT_EQ((*m)[i][1], o[1]) << i;
      EXPECT_EQ((*m)[i][2], o[2]) << i;
    }
  }
}

}  // namespace
}  // namespace quibrano
