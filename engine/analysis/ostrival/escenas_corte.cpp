/*
 * Turns a stream of frames into scene cuts. detectar_escenas pulls frames from a FlujoVideo and
 * hands them to a DetectorContenido, which scores each against the one before; lista_escenas then
 * turns the cut numbers into adjoining scenes. The detector carries the previous planes and the
 * last cut from call to call, so frames must arrive in order. FlujoOpenCV supplies frames from a
 * capture, and FlujoConGanchos wraps another stream so that its hooks see a frame before the
 * detector does.
 */
#include "ostrival/escenas_corte.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "config/video.h"
#include "plataforma/imagen.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

namespace {

double media_diferencia(const cv::Mat& a, const cv::Mat& b) {
  return plataforma::suma_diferencias(a, b) / static_cast<double>(a.total());
}

cv::Mat bordes_de(const cv::Mat& valor) {
  cv::Mat b;
  cv::Canny(valor, b, 100, 200);
  return b;
}

}  // namespace

std::string texto_segundos(double segundos) {
  // Rounding comes before the split, so the carry reaches the minutes: 59.9996 s becomes 60000 ms
  // and prints 00:01:00.000, not 60 seconds.
  long long ms = std::llround(std::max(0.0, segundos) * 1000.0);
  const long long h = ms / 3600000;
  ms -= h * 3600000;
  const long long m = ms / 60000;
  ms -= m * 60000;
  char b[96];
  std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld.%03lld", h, m, ms / 1000, ms % 1000);
  return b;
}

std::string texto_tiempo(const Tiempo& t) { return texto_segundos(t.segundos()); }

bool DetectorContenido::procesar(long long n, const cv::Mat& bgr) {
  cv::Mat chico = bgr;
  if (bgr.cols > ANCHO_DETECTOR) {
    // A 1920x1080 frame becomes 256x144; the floor of 1 keeps an extremely wide frame from getting
    // height 0.
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(bgr.rows) * ANCHO_DETECTOR / bgr.cols)));
    cv::resize(bgr, chico, cv::Size(ANCHO_DETECTOR, h), 0, 0, cv::INTER_LINEAR);
  }
  cv::Mat hsv;
  cv::cvtColor(chico, hsv, cv::COLOR_BGR2HSV);
  // Each frame's planes are split once: they are the next frame's previous ones.
  cv::Mat a[3];
  cv::split(hsv, a);
  const bool con_bordes = o_.peso_bordes != 0.0;
  cv::Mat bordes;
  if (con_bordes) bordes = bordes_de(a[2]);
  bool corte = false;
  puntaje_ = 0.0;
  cv::Mat (&b)[3] = planos_previos_;
  if (!hay_primero_) {
    hay_primero_ = true;
    // The first frame counts as a cut, so with a minimum of 15 and a first frame 0, no cut can
    // come before frame 15.
    ultimo_corte_ = n;
  } else if (a[0].size() == b[0].size()) {
    // A frame whose size differs from the previous one is not compared: its score stays 0 and it
    // becomes the next reference.
    const double dh = media_diferencia(a[0], b[0]);
    const double ds = media_diferencia(a[1], b[1]);
    const double dv = media_diferencia(a[2], b[2]);
    const double de = con_bordes ? media_diferencia(bordes, bordes_previo_) : 0.0;
    const double suma = std::abs(o_.peso_hue) + std::abs(o_.peso_sat) + std::abs(o_.peso_lum) + std::abs(o_.peso_bordes);
    // With the default weights, changes of 10, 20 and 60 give 90 / 3 = 30, which reaches the
    // default threshold of 27.
    puntaje_ = (dh * o_.peso_hue + ds * o_.peso_sat + dv * o_.peso_lum + de * o_.peso_bordes) / suma;
    if (puntaje_ >= o_.threshold && n - ultimo_corte_ >= o_.min_scene_len) {
      corte = true;
      ultimo_corte_ = n;
    }
  }
  // The reference moves on even when no cut is made, so a jump inside the minimum length is
  // dropped, not postponed.
  for (int i = 0; i < 3; ++i) b[i] = std::move(a[i]);
  if (con_bordes) bordes_previo_ = bordes;
  return corte;
}

std::vector<Escena> lista_escenas(const std::vector<long long>& cortes, long long total, double fps) {
  std::vector<Escena> r;
  if (cortes.empty()) return r;
  long long inicio = 0;
  for (long long c : cortes) {
    r.push_back({{inicio, fps}, {c, fps}});
    inicio = c;
  }
  // Cuts 40 and 100 over 150 frames give 0-40, 40-100 and 100-150; the maximum keeps the last
  // scene from ending before it starts.
  r.push_back({{inicio, fps}, {std::max(total, inicio), fps}});
  return r;
}

ResultadoCortes detectar_escenas(pasada::FlujoVideo& video, double threshold, const AlCortar& al_cortar) {
  OpcionesContenido o;
  o.threshold = threshold;
  DetectorContenido det(o);
  ResultadoCortes r;
  long long n = 0;
  while (true) {
    plataforma::comprobar_interrupcion();
    pasada::ResultadoLectura l = video.read(true, true);
    if (!l.ok) break;
    if (!l.cuadro.empty() && det.procesar(n, l.cuadro)) {
      r.cortes.push_back(n);
      if (al_cortar) al_cortar(l.cuadro, n);
    }
    // Reads without an image are counted too, which keeps cut numbers in step with the stream.
    ++n;
  }
  r.cuadros = n;
  r.escenas = lista_escenas(r.cortes, n, video.frame_rate());
  return r;
}

FlujoOpenCV::FlujoOpenCV(const std::string& ruta) : FlujoOpenCV(ruta, config::abrir_video(ruta)) {}

FlujoOpenCV::FlujoOpenCV(const std::string& ruta, config::Video captura) : ruta_(ruta), cap_(std::move(captura)) {
  if (!cap_.isOpened()) throw std::runtime_error("no se pudo abrir el video: " + ruta);
  leer_propiedades();
}

void FlujoOpenCV::leer_propiedades() {
  const double f = cap_.get(cv::CAP_PROP_FPS);
  fps_ = f > 0 ? f : 25.0;
  total_ = static_cast<long long>(cap_.get(cv::CAP_PROP_FRAME_COUNT));
  w_ = static_cast<int>(cap_.get(cv::CAP_PROP_FRAME_WIDTH));
  h_ = static_cast<int>(cap_.get(cv::CAP_PROP_FRAME_HEIGHT));
}

std::string FlujoOpenCV::name() const { return std::filesystem::path(ruta_).stem().string(); }

pasada::ResultadoLectura FlujoOpenCV::read(bool decode, bool advance) {
  pasada::ResultadoLectura r;
  if (!advance) {
    r.ok = true;
    return r;
  }
  if (decode) {
    cv::Mat cuadro;
    if (!cap_.read(cuadro) || cuadro.empty()) return r;
    r.cuadro = cuadro;
  } else if (!cap_.grab()) {
    return r;
  }
  r.ok = true;
  ++n_;
  return r;
}

void FlujoOpenCV::reset() {
  cap_.set(cv::CAP_PROP_POS_FRAMES, 0);
  n_ = 0;
}

void FlujoOpenCV::seek(const Tiempo& destino) {
  cap_.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(destino.cuadros));
  n_ = destino.cuadros;
}

pasada::ResultadoLectura FlujoConGanchos::read(bool decode, bool advance) {
  pasada::ResultadoLectura r = in_.read(decode, advance);
  // Hooks also run after a failed read, so each has to check `ok` itself.
  for (const auto& g : ganchos_) g(r);
  return r;
}

}  // namespace ostrival
