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

void poner_u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t tomar_u32(const std::string& s, size_t& pos) {
  if (s.size() - pos < 4) throw std::invalid_argument("tabla de rotaciones cortada");
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(s[pos + i])} << (8 * i);
  pos += 4;
  return v;
}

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

std::string codificar_rotaciones(const Rotaciones& tabla) {
  std::string s;
  for (const auto& [ruta, grados] : tabla) {
    poner_u32(s, static_cast<std::uint32_t>(ruta.size()));
    s += ruta;
    poner_u32(s, static_cast<std::uint32_t>(grados));
  }
  return s;
}

Rotaciones decodificar_rotaciones(const std::string& bytes) {
  Rotaciones tabla;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const std::uint32_t largo = tomar_u32(bytes, pos);
    if (bytes.size() - pos < largo) throw std::invalid_argument("tabla de rotaciones cortada");
    std::string ruta = bytes.substr(pos, largo);
    pos += largo;
    tabla[std::move(ruta)] = static_cast<int>(tomar_u32(bytes, pos));
  }
  return tabla;
}

void _wp_worker_init(const Rotaciones& rotations) {
  quibrano::fijar_lectores_max(2);
  quibrano::set_rotations(rotations);
}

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
