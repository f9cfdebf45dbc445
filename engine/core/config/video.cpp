#include "config/video.h"

#include <map>
#include <mutex>

#include "plataforma/archivos.h"

namespace config {

cv::VideoCapture abrir_video(const std::filesystem::path& ruta) {
  contar_apertura();
  return cv::VideoCapture(ruta.string(), cv::CAP_FFMPEG);
}

namespace {

// Files whose properties are kept at most; past that the kept ones are dropped.
constexpr std::size_t kPropiedadesGuardadas = 256;

std::optional<PropiedadesVideo> leer_propiedades(const std::filesystem::path& ruta) {
  cv::VideoCapture cap = abrir_video(ruta);
  if (!cap.isOpened()) {
    cap.release();
    return std::nullopt;
  }
  PropiedadesVideo p;
  p.fps = cap.get(cv::CAP_PROP_FPS);
  p.cuadros = cap.get(cv::CAP_PROP_FRAME_COUNT);
  p.ancho = cap.get(cv::CAP_PROP_FRAME_WIDTH);
  p.alto = cap.get(cv::CAP_PROP_FRAME_HEIGHT);
  p.giro_apagable = cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0) && cap.get(cv::CAP_PROP_ORIENTATION_AUTO) == 0;
  cap.release();
  return p;
}

}  // namespace

std::optional<PropiedadesVideo> propiedades_video(const std::filesystem::path& ruta) {
  const std::optional<plataforma::VersionArchivo> v = plataforma::version_archivo(ruta);
  if (!v) return leer_propiedades(ruta);
  static std::mutex m;
  static std::map<plataforma::VersionArchivo, PropiedadesVideo> leidas;
  {
    std::lock_guard l(m);
    if (const auto it = leidas.find(*v); it != leidas.end()) return it->second;
  }
  const std::optional<PropiedadesVideo> p = leer_propiedades(ruta);
  if (!p) return p;
  std::lock_guard l(m);
  if (leidas.size() >= kPropiedadesGuardadas) leidas.clear();
  leidas.emplace(*v, *p);
  return p;
}

}  // namespace config
