// Local form of the frame reader's services for the pool diagnosis.
#include "perfilado.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

namespace crabelin {
namespace {

std::mutex g_detector_m;
DetectorPersonas g_rfdetr;
std::optional<cv::HOGDescriptor> g_hog;
std::mutex g_detr_predict_lock;  // one prediction at a time per process

// The process-wide detector, built on first use.
DetectorPersonas detector() {
  std::lock_guard g(g_detector_m);
  if (g_rfdetr) return g_rfdetr;
  const char* pesos = std::getenv("RUVO_RFDETR");
  if (pesos && *pesos)
    throw std::runtime_error(std::string("RUVO_RFDETR indica pesos de RF-DETR (") + pesos +
                             ") pero este programa no trae ese detector");
  if (!g_hog) {
    g_hog.emplace();
    g_hog->setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  }
  cv::HOGDescriptor* hog = &*g_hog;
  return [hog](const cv::Mat& rgb) {
    std::vector<Caja> cajas;
    if (rgb.cols < hog->winSize.width || rgb.rows < hog->winSize.height) return cajas;
    std::vector<cv::Rect> encontrados;
    hog->detectMultiScale(rgb, encontrados);
    for (const auto& r : encontrados)
      cajas.push_back({double(r.x), double(r.y), double(r.x + r.width), double(r.y + r.height)});
    return cajas;
  };
}

}  // namespace

MedidaPersonas _person_boxes_medir(const std::string& video, double t) {
  cv::Mat cuadro;
  {
    // An absolute path: a name with a protocol prefix is read as a file.
    cv::VideoCapture cap(std::filesystem::absolute(video).string(), cv::CAP_FFMPEG);
    if (cap.isOpened()) {
      cap.set(cv::CAP_PROP_POS_MSEC, t * 1000.0);
      cap.read(cuadro);
    }
    cap.release();
  }
  MedidaPersonas m;
  if (cuadro.empty()) return m;
  cuadro = quibrano::_straighten(video, cuadro);
  m.alto = cuadro.rows;
  m.ancho = cuadro.cols;
  DetectorPersonas detectar = detector();
  cv::Mat rgb;
  cv::cvtColor(cuadro, rgb, cv::COLOR_BGR2RGB);
  std::lock_guard g(g_detr_predict_lock);
  m.cajas = detectar(rgb);
  return m;
}

void registrar_detector_rfdetr(DetectorPersonas detector) {
  std::lock_guard g(g_detector_m);
  g_rfdetr = std::move(detector);
}

}  // namespace crabelin
