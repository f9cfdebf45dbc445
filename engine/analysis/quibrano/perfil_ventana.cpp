/*
 * Builds the technical record of a video span from its grey frames, by two routes. In the first,
 * medir_ventana samples frames, shrinks them to grey, derives curves for motion, shake, zoom and
 * sharpness and reduces them to rounded summaries; the record goes into the window cache and out
 * through the exported entry. In the second, perfil_v6_desde_grises gathers raw per-frame and
 * per-pair lists and leaves the formula to the curve store. Both give an empty object for fewer
 * than two frames.
 */
#include "quibrano/perfil_ventana.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "plataforma/modulos.h"
#include "quibrano/gris.h"
#include "quibrano/muestreo.h"
#include "quibrano/numeros.h"

namespace quibrano {
namespace {

herramientas::Json redondeados(const std::vector<double>& v, int d) {
  auto a = herramientas::Json::array();
  for (double x : v) a.push_back(redondear(x, d));
  return a;
}

herramientas::Json lista(const std::vector<double>& v) {
  auto a = herramientas::Json::array();
  for (double x : v) a.push_back(x);
  return a;
}

// Population deviation (divides by n, not n - 1): {2, 4} gives 1. An empty list gives 0 instead of
// dividing by zero.
double desviacion(const std::vector<double>& v) {
  if (v.empty()) return 0.0;
  double m = 0;
  for (double x : v) m += x;
  m /= double(v.size());
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return std::sqrt(s / double(v.size()));
}

template <class F>
std::vector<double> por_gris(const std::vector<cv::Mat>& g, F f) {
  std::vector<double> v;
  v.reserve(g.size());
  for (const auto& x : g) v.push_back(f(x));
  return v;
}

// One shared empty record for the whole process, so a span without frames costs no new allocation.
const PerfilPtr& vacio() {
  static const PerfilPtr p = std::make_shared<const Perfil>(Perfil::object());
  return p;
}

}  // namespace

int frames_de_tramo(double dur) {
  // The extra frame closes the last interval: 10 s / 0.4 = 25 intervals, so 26 frames. The cap of
  // 60 is reached at 23.6 s; a zero or negative length still gives 2.
  const long long r = static_cast<long long>(redondear(dur / 0.4, 0));
  return static_cast<int>(std::max<long long>(2, std::min<long long>(60, r + 1)));
}

Perfil perfil_v6_desde_grises(AlmacenCurvas& almacen, const std::vector<cv::Mat>& grises, double fps,
                              const std::vector<long long>& idx, double paso) {
  if (grises.size() < 2) return Perfil::object();
  std::vector<cv::Mat> f(grises.size());
  // phaseCorrelate accepts only floating-point images; converting up front spares doing it twice
  // for each inner frame.
  for (size_t i = 0; i < grises.size(); ++i) grises[i].convertTo(f[i], CV_32F);
  ListasV6 pares, muestras;
  cv::Mat d;
  // Pair lists end up one shorter than the sample lists: n greys make n - 1 pairs.
  for (size_t i = 0; i + 1 < grises.size(); ++i) {
    const cv::Point2d s = cv::phaseCorrelate(f[i], f[i + 1]);
    pares["dx"].push_back(s.x);
    pares["dy"].push_back(s.y);
    cv::absdiff(f[i], f[i + 1], d);
    // A mean difference of 10 grey levels gives 0.25; from 40 upwards it stays at 1.
    pares["motion"].push_back(std::min(1.0, cv::mean(d)[0] / 40.0));
    pares["zoom"].push_back(almacen._zoomlog(grises[i], grises[i + 1]));
  }
  muestras["sharp"] = por_gris(grises, [](const cv::Mat& x) { return sharpness(x); });
  muestras["exposure"] = por_gris(grises, [](const cv::Mat& x) { return exposure_bad(x); });
  muestras["quemado"] = por_gris(grises, [](const cv::Mat& x) { return quemado(x); });
  muestras["aplastado"] = por_gris(grises, [](const cv::Mat& x) { return aplastado(x); });
  muestras["bright"] = por_gris(grises, [](const cv::Mat& x) { return cv::mean(x)[0]; });
  // The first index over the rate is the start in seconds (50 at 25 fps is 2.0), so idx must not
  // be empty.
  return almacen.perfil_v6(double(idx.at(0)) / fps, almacen.LAG() * paso, muestras, pares);
}

namespace {

// The profile read from at most 60 frames of a span the tables do not serve.
PerfilPtr medir_ventana(const ClaveVentana& k, const std::string& video_file, double start, double end) {
  const int n = frames_de_tramo(end - start);
  std::vector<cv::Mat> g = sample_frames(video_file, start, end, n);
  // The empty result is cached too, flagged false where a measured record passes true.
  if (g.size() < 2) {
    wp_cache_guardar(k, vacio(), false);
    return vacio();
  }
  // Spacing follows the frames that arrived, not the n requested: over 10 s, 26 frames give 0.4 s
  // but 21 give 0.5 s.
  const double step = (end - start) / double(std::max<size_t>(1, g.size() - 1));
  for (auto& f : g) f = gray_small(f);  // the colour frame goes with its last reference

  // Computed once and shared by shake_curve and rectitud below.
  const Vectores vectores = _shake_vectors(g);
  const auto sh = shake_curve(g, &vectores);
  const auto mot = motion_curve(g);
  const auto sharp = por_gris(g, [](const cv::Mat& x) { return sharpness(x); });
  const auto zoom = zoom_curve(g, step);
  const auto brillo = por_gris(g, [](const cv::Mat& x) { return cv::mean(x)[0]; });

  if (en_pasada_fina()) _wp_fina_anotar(k);

  // The first of equal maxima wins. Motion belongs to a pair of frames, hence the half step: start
  // 12, step 0.4 and peak 3 give 12 + 3.5 * 0.4 = 13.4.
  const size_t pico = size_t(std::max_element(mot.begin(), mot.end()) - mot.begin());
  Perfil p = Perfil::object();
  p["motion"] = redondeados(mot, 3);
  p["motion_peak_t"] = redondear(start + (double(pico) + 0.5) * step, 3);
  p["zoom"] = lista(zoom);
  p["shake_curve"] = lista(sh);
  p["sample_step"] = redondear(step, 3);
  p["rectitud"] = rectitud(g, &vectores);
  // Summaries are taken from the unrounded curves and rounded only here, so rounding errors do not
  // add up.
  p["sharpness"] = redondear(mediana(sharp), 1);
  p["sharp_curve"] = redondeados(sharp, 1);
  p["exposure_bad"] = redondear(mediana(por_gris(g, [](const cv::Mat& x) { return exposure_bad(x); })), 3);
  p["quemado"] = redondear(mediana(por_gris(g, [](const cv::Mat& x) { return quemado(x); })), 3);
  p["aplastado"] = redondear(mediana(por_gris(g, [](const cv::Mat& x) { return aplastado(x); })), 3);
  p["shake"] = redondear(mediana(sh), 2);
  p["zoom_max"] = redondear(*std::max_element(zoom.begin(), zoom.end()), 3);
  p["bright_std"] = redondear(desviacion(brillo), 1);
  p["motion_med"] = redondear(mediana(mot), 3);
  auto rec = std::make_shared<const Perfil>(std::move(p));
  wp_cache_guardar(k, rec, true);
  return rec;
}

}  // namespace

}  // namespace quibrano

// A window the tables do not serve is measured through this entry.
RUVO_ENTRADA(quibrano::FirmaMedidorVentana, quibrano_medir_ventana)
quibrano::PerfilPtr quibrano_medir_ventana(const quibrano::ClaveVentana& k, const std::string& video_file, double start,
                                           double end) {
  return quibrano::medir_ventana(k, video_file, start, end);
}
