#include "quibrano/encuadre.h"

#include <mutex>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/tablas.h"
#include "config/video.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/rotacion.h"

namespace quibrano {
namespace {

std::mutex g_m;
FuentePersonas g_fuente;
std::mutex g_detr_predict_lock;

// One frame at `t`, upright, through the shared detector at SPEAKER's threshold.
CajasPersonas medir(const std::string& video_file, double t) {
  cv::Mat cuadro;
  {
    cv::VideoCapture cap = config::abrir_video(video_file);
    if (cap.isOpened()) {
      cap.set(cv::CAP_PROP_POS_MSEC, t * 1000.0);
      cap.read(cuadro);
    }
  }
  CajasPersonas r;
  if (cuadro.empty()) return r;
  cuadro = _straighten(video_file, cuadro);
  r.alto = cuadro.rows;
  r.ancho = cuadro.cols;
  cv::Mat rgb;
  cv::cvtColor(cuadro, rgb, cv::COLOR_BGR2RGB);
  auto detector = ostrival::_get_detr_model();
  const double umbral = config::SPEAKER().at("detr_threshold").get<double>();
  std::lock_guard g(g_detr_predict_lock);
  for (const auto& d : detector->predecir(rgb, umbral))
    if (d.clase == ostrival::PERSON_CLASS_ID) r.cajas.push_back({d.x1, d.y1, d.x2, d.y2});
  return r;
}

}  // namespace

void registrar_person_boxes_at(FuentePersonas fuente) {
  std::lock_guard g(g_m);
  g_fuente = std::move(fuente);
}

CajasPersonas _person_boxes_at(const std::string& video_file, double t) {
  FuentePersonas f;
  {
    std::lock_guard g(g_m);
    f = g_fuente;
  }
  return f ? f(video_file, t) : medir(video_file, t);
}

std::string framing_de(const CajasPersonas& p) {
  if (p.cajas.empty()) return "detail";
  double mayor = 0.0;
  for (const auto& c : p.cajas) mayor = std::max(mayor, (c[2] - c[0]) * (c[3] - c[1]));
  const double marco = p.alto * p.ancho;
  if (!(marco > 0.0)) return "detail";  // no frame to measure against
  const double f = mayor / marco;
  if (f < 0.08) return "wide";
  if (f < 0.25) return "medium";
  return "close";
}

std::string framing_label(const std::string& video_file, double mid_t) {
  return framing_de(_person_boxes_at(video_file, mid_t));
}

}  // namespace quibrano
