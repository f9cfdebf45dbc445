#include <mutex>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/rotacion.h"

// The person detector on one upright frame of a file: the measure behind the box cache.

namespace quibrano {
namespace {

CajasPersonas medir_cuadro(const std::string& video_file, double t, const DetectorMedida& dado) {
  cv::Mat cuadro;
  {
    config::Video cap = config::abrir_video(video_file);
    if (cap.isOpened()) config::leer_en(cap, t, cuadro, [&] { return config::abrir_video(video_file); });
  }
  CajasPersonas r;
  if (cuadro.empty()) return r;
  cuadro = straighten(video_file, cuadro);
  cv::Mat rgb;
  cv::cvtColor(cuadro, rgb, cv::COLOR_BGR2RGB);
  auto detector = ostrival::pedir_detector(dado);
  static std::mutex predecir;  // one call at a time of a detector that wants it
  std::vector<ostrival::Deteccion> ds;
  if (detector->concurrente()) {
    ds = detector->predecir(rgb, umbral_personas());
  } else {
    std::lock_guard g(predecir);
    ds = detector->predecir(rgb, umbral_personas());
  }
  r.alto = cuadro.rows;
  r.ancho = cuadro.cols;
  for (const auto& d : ds)
    if (d.clase == ostrival::PERSON_CLASS_ID) r.cajas.push_back({d.x1, d.y1, d.x2, d.y2});
  return r;
}

const bool g_medidor = (_registrar_medidor_cuadro(medir_cuadro), true);

}  // namespace

}  // namespace quibrano
