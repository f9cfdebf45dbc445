#include "quibrano/movimiento_medida.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "plataforma/espacio.h"

namespace quibrano {
namespace {

const cv::Size kVentanaLK(21, 21);
constexpr int kNivelesLK = 3;

// The magnitude of a packed real spectrum (CCS), one value per complex number at the place of its
// real part, zeros elsewhere; the lone real values (first column and, for an even width, the last
// one, in their first and, for an even height, last rows) give their absolute value. The sum of
// squares is taken in double and rounded to float once, as OpenCV's phase correlation does.
cv::Mat modulo(const cv::Mat& p) {
  const int filas = p.rows, cols = p.cols;
  cv::Mat m = cv::Mat::zeros(p.size(), CV_32F);
  auto par = [](float re, float im) { return float(std::sqrt(double(re) * re + double(im) * im)); };
  for (int x : {0, cols - 1}) {
    if (x != 0 && cols % 2 != 0) break;
    m.at<float>(0, x) = std::abs(p.at<float>(0, x));
    if (filas % 2 == 0) m.at<float>(filas - 1, x) = std::abs(p.at<float>(filas - 1, x));
    for (int y = 1; y <= filas - 2; y += 2) m.at<float>(y, x) = par(p.at<float>(y, x), p.at<float>(y + 1, x));
  }
  const int fin = cols - (cols % 2 == 0 ? 1 : 0);
  for (int y = 0; y < filas; ++y) {
    const float* s = p.ptr<float>(y);
    float* d = m.ptr<float>(y);
    for (int x = 1; x < fin; x += 2) d[x] = par(s[x], s[x + 1]);
  }
  return m;
}

// The zero shift moved to (cols / 2, rows / 2), every value moved circularly by as much (for odd
// sizes too, where halves are unequal).
cv::Mat centrada(const cv::Mat& c) {
  cv::Mat out(c.size(), c.type());
  const int xm = c.cols / 2, ym = c.rows / 2;
  for (int y = 0; y < c.rows; ++y) {
    const float* s = c.ptr<float>(y);
    std::rotate_copy(s, s + (c.cols - xm), s + c.cols, out.ptr<float>((y + ym) % c.rows));
  }
  return out;
}

// The centroid of the 5 × 5 values around the peak, cut at the edges.
cv::Point2d centroide(const cv::Mat& c, cv::Point pico) {
  const int y0 = std::max(0, pico.y - 2), y1 = std::min(c.rows - 1, pico.y + 2);
  const int x0 = std::max(0, pico.x - 2), x1 = std::min(c.cols - 1, pico.x + 2);
  double sx = 0.0, sy = 0.0, suma = 0.0;
  for (int y = y0; y <= y1; ++y) {
    const float* f = c.ptr<float>(y);
    for (int x = x0; x <= x1; ++x) {
      sx += double(x) * f[x];
      sy += double(y) * f[x];
      suma += double(f[x]);
    }
  }
  suma += DBL_EPSILON;
  return {sx / suma, sy / suma};
}

}  // namespace

EspectroFase espectro_fase(const cv::Mat& f32) {
  CV_Assert(f32.type() == CV_32FC1);
  const int m = cv::getOptimalDFTSize(f32.rows), n = cv::getOptimalDFTSize(f32.cols);
  EspectroFase e;
  if (m == 1 || n == 1) {
    e.plano = f32.clone();
    return e;
  }
  cv::Mat relleno = f32;
  if (m != f32.rows || n != f32.cols)
    cv::copyMakeBorder(f32, relleno, 0, m - f32.rows, 0, n - f32.cols, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::dft(relleno, e.dft, cv::DFT_REAL_OUTPUT);
  return e;
}

cv::Point2d correlacion_fase(const EspectroFase& a, const EspectroFase& b) {
  if (!a.plano.empty() || !b.plano.empty()) return cv::phaseCorrelate(a.plano, b.plano);
  CV_Assert(a.dft.size() == b.dft.size());
  cv::Mat p, c;
  cv::mulSpectrums(a.dft, b.dft, p, 0, true);
  cv::divSpectrums(p, modulo(p), c, 0, false);
  cv::idft(c, c);
  const cv::Mat r = centrada(c);
  cv::Point pico;
  cv::minMaxLoc(r, nullptr, nullptr, nullptr, &pico);
  const cv::Point2d t = centroide(r, pico);
  return cv::Point2d(double(r.cols) / 2.0, double(r.rows) / 2.0) - t;
}

CuadroMov::CuadroMov(cv::Mat gris8) : gris(std::move(gris8)) {
  cv::Mat f;
  gris.convertTo(f, CV_32F);
  espectro = espectro_fase(f);
  cv::buildOpticalFlowPyramid(gris, piramide, kVentanaLK, kNivelesLK, false);
}

MuestraMov medir_par(const CuadroMov& a, const CuadroMov& b) {
  const cv::Point2d d = correlacion_fase(a.espectro, b.espectro);
  double z = 0.0;
  std::vector<cv::Point2f> p0;
  cv::goodFeaturesToTrack(a.gris, p0, 200, 0.01, 8);
  if (!p0.empty()) {
    std::vector<cv::Point2f> p1;
    std::vector<uchar> estado;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(a.piramide, b.piramide, p0, p1, estado, err, kVentanaLK, kNivelesLK);
    z = zoom_seguido(p0, p1, estado);
  }
  return {d.x, d.y, z};
}

double zoom_seguido(const std::vector<cv::Point2f>& p0, const std::vector<cv::Point2f>& p1,
                    const std::vector<uchar>& estado) {
  std::vector<cv::Point2f> x, y;
  for (size_t k = 0; k < estado.size(); ++k)
    if (estado[k] == 1) {
      x.push_back(p0[k]);
      y.push_back(p1[k]);
    }
  if (x.size() <= 6) return 0.0;
  cv::Mat m;
  {
    const auto turno = plataforma::turno_numerico();
    m = cv::estimateAffinePartial2D(x, y);
  }
  if (m.rows != 2 || m.cols != 3) return 0.0;
  return 100.0 * std::log(std::max(1e-06, std::hypot(m.at<double>(0, 0), m.at<double>(1, 0))));
}

}  // namespace quibrano
