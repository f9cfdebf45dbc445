/*
 * Turns clip frames into figures for sharpness, exposure, shake, straightness of travel, zoom and
 * motion, and judges a finished profile against the limits in config::CLIPINT. The frames pass
 * through gray_small first, so shifts are in pixels of that reduced copy. The curves hold one
 * value per consecutive pair, n - 1 for n frames, and fall back to a single zero when there is no
 * pair. shake_curve and rectitud both accept the shifts of _shake_vectors, so a caller needing
 * both can run the phase correlation once.
 */
#include "quibrano/medidas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/calib3d.hpp>

#include "config/tablas.h"
#include "plataforma/espacio.h"
#include "plataforma/imagen.h"
#include "quibrano/gris.h"
#include "quibrano/numeros.h"

namespace quibrano {
namespace {

double limite(const char* clave) { return config::CLIPINT().at(clave).get<double>(); }

// Both bounds are exclusive: with 10 and 245, values 9 and 246 count while 10 and 245 do not.
// Passing -1 or 256 switches that side off, since an 8-bit pixel cannot lie beyond it.
double fraccion(const cv::Mat& g, int bajo, int alto) {
  const double total = double(g.total());
  int n = 0;
  for (int r = 0; r < g.rows; ++r) {
    const uchar* p = g.ptr<uchar>(r);
    for (int c = 0; c < g.cols; ++c) n += (p[c] < bajo || p[c] > alto);
  }
  return n / total;
}

std::vector<cv::Mat> grises(const std::vector<cv::Mat>& frames, bool flotante) {
  std::vector<cv::Mat> out;
  out.reserve(frames.size());
  for (const auto& f : frames) {
    cv::Mat g = gray_small(f);
    // phaseCorrelate needs floating-point input, whereas the optical flow in zoom_curve needs the
    // 8-bit copy.
    if (flotante) g.convertTo(g, CV_32F);
    out.push_back(g);
  }
  return out;
}

double valor(const Perfil& p, const char* clave, double falta) {
  auto it = p.find(clave);
  return it == p.end() ? falta : it->get<double>();
}

}  // namespace

double sharpness(const cv::Mat& gray) { return plataforma::varianza_laplaciano(gray_small(gray)); }

double exposure_bad(const cv::Mat& gray) { return fraccion(gray_small(gray), 10, 245); }
double quemado(const cv::Mat& gray) { return fraccion(gray_small(gray), -1, 245); }
double aplastado(const cv::Mat& gray) { return fraccion(gray_small(gray), 10, 256); }

bool exposicion_mala(const Perfil& profile) {
  auto q = profile.find("quemado");
  const double b = q != profile.end() ? q->get<double>() : valor(profile, "exposure_bad", 0.0);
  if (b > limite("max_quemado")) return true;
  // A profile without this field counts as 0 and passes the test.
  return valor(profile, "aplastado", 0.0) > limite("max_aplastado");
}

bool quality_ok(const Perfil& profile) {
  auto campo = [&](const char* clave) {
    auto it = profile.find(clave);
    if (it == profile.end()) throw std::out_of_range(std::string("perfil sin '") + clave + "'");
    return it->get<double>();
  };
  // The negated comparison makes a NaN measure fail instead of slipping through; the shake test
  // below works the same way.
  if (!(campo("sharpness") >= limite("min_sharpness"))) return false;
  if (exposicion_mala(profile)) return false;
  if (!(campo("shake") <= limite("max_shake"))) return false;
  std::vector<double> zoom;
  if (auto it = profile.find("zoom"); it != profile.end() && it->is_array())
    for (const auto& z : *it) zoom.push_back(z.get<double>());
  // A profile with no zoom list, or an empty one, is judged as not zooming, and mediana gets at
  // least one value.
  if (zoom.empty()) zoom.push_back(0.0);
  return mediana(zoom) <= limite("max_zoom_rate");
}

Vectores _shake_vectors(const std::vector<cv::Mat>& frames) {
  Vectores v;
  if (frames.size() < 2) return v;
  const auto g = grises(frames, true);
  for (size_t i = 0; i + 1 < g.size(); ++i) v.push_back(cv::phaseCorrelate(g[i], g[i + 1]));
  return v;
}

std::vector<double> shake_curve(const std::vector<cv::Mat>& frames, const Vectores* vectores) {
  Vectores propios;
  if (!vectores) propios = _shake_vectors(frames);
  const Vectores& v = vectores ? *vectores : propios;
  std::vector<double> out;
  // A shift of (3, 4) gives 5.0.
  for (const auto& d : v) out.push_back(redondear(std::sqrt(d.x * d.x + d.y * d.y), 2));
  if (out.empty()) out.push_back(0.0);
  return out;
}

double shake(const std::vector<cv::Mat>& frames) { return mediana(shake_curve(frames)); }

double rectitud(const std::vector<cv::Mat>& frames, const Vectores* vectores) {
  Vectores propios;
  if (!vectores) propios = _shake_vectors(frames);
  const Vectores& v = vectores ? *vectores : propios;
  double s = 0, sx = 0, sy = 0;
  for (const auto& d : v) {
    s += std::sqrt(d.x * d.x + d.y * d.y);
    sx += d.x;
    sy += d.y;
  }
  // Guards the division below when the shifts add up to practically nothing.
  if (s < 1e-06) return 0.0;
  // Shifts (3, 0) and (0, 4) have net length 5 over a total of 7, giving 0.714; a steady pan in
  // one direction gives 1, and going out and back gives 0.
  return redondear(std::sqrt(sx * sx + sy * sy) / s, 3);
}

std::vector<double> zoom_curve(const std::vector<cv::Mat>& frames, double step_s) {
  const size_t n = frames.size();
  // The nested choice keeps n - 1 from wrapping around at n = 0: no frames or one frame give one
  // zero, and four frames with a zero step give three.
  if (n < 2 || step_s <= 0) return std::vector<double>(std::max<size_t>(1, n ? n - 1 : 1), 0.0);
  const auto g = grises(frames, false);
  std::vector<double> out;
  for (size_t i = 0; i + 1 < n; ++i) {
    double tasa = 0.0;
    std::vector<cv::Point2f> p0;
    cv::goodFeaturesToTrack(g[i], p0, 200, 0.01, 8);
    // With fewer than 12 corners the pair keeps a rate of 0; the same minimum is applied again
    // below to the corners that were tracked successfully.
    if (p0.size() >= 12) {
      std::vector<cv::Point2f> p1;
      std::vector<uchar> estado;
      std::vector<float> err;
      cv::calcOpticalFlowPyrLK(g[i], g[i + 1], p0, p1, estado, err);
      std::vector<cv::Point2f> a, b;
      for (size_t k = 0; k < estado.size(); ++k)
        if (estado[k] == 1) {
          a.push_back(p0[k]);
          b.push_back(p1[k]);
        }
      if (a.size() >= 12) {
        cv::Mat m;
        {
          // The inner block ends the life of turno as soon as the estimate is done.
          const auto turno = plataforma::turno_numerico();
          m = cv::estimateAffinePartial2D(a, b, cv::noArray(), cv::RANSAC);
        }
        // The estimate can come back empty, in which case the rate stays 0.
        if (m.rows == 2 && m.cols == 3) {
          // The first row of a partial affine matrix is the scale times a cosine and a sine, so
          // its length is the scale whatever the rotation.
          const double escala = std::hypot(m.at<double>(0, 0), m.at<double>(0, 1));
          // The absolute logarithm treats zooming in and out alike, and the floor avoids the
          // logarithm of zero. A scale of 1.02 over a 0.5 s step gives 0.0198 / 0.5, about 0.0396
          // per second.
          tasa = std::abs(std::log(std::max(escala, 1e-06))) / step_s;
        }
      }
    }
    out.push_back(redondear(tasa, 5));
  }
  return out;
}

std::vector<double> motion_curve(const std::vector<cv::Mat>& frames) {
  if (frames.size() < 2) return {0.0};
  const auto g = grises(frames, true);
  std::vector<double> out;
  cv::Mat d;
  for (size_t i = 0; i + 1 < g.size(); ++i) {
    cv::absdiff(g[i], g[i + 1], d);
    // A mean difference of 10 gray levels gives 0.25; 40 or more gives 1.
    out.push_back(std::min(1.0, cv::mean(d)[0] / 40.0));
  }
  return out;
}

}  // namespace quibrano
