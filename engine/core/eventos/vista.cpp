/*
 * Turns offered images into small JPEG viewer frames, limits how often they are taken, and maps
 * boxes onto turned frames. Both frame writers pass a rate gate, check the caller's fields, choose
 * a file name and only then scale, turn, encode and emit. The followed clip and the sheet times
 * share one locked state here, while the time of the last ordinary frame is kept behind
 * _ranura_vista.
 */
#include "eventos/vista.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <opencv2/imgcodecs.hpp>  // the flags
#include <opencv2/imgproc.hpp>

#include "eventos/canal.h"
#include "eventos/etapas.h"
#include "eventos/interno.h"
#include "plataforma/imagen.h"

namespace eventos {

namespace {

using herramientas::Json;

// The viewer's own state; its small lock is never held during image work or emitting.
struct EstadoVista {
  std::mutex m;
  std::optional<std::string> seguido;
  double seguido_t = 0.0;
  double ultimo_mosaico = 0.0;
  std::map<std::string, double> mosaico_por_clip;
  std::map<std::string, int> ranura_mosaico;
};

// Created on first use and never destroyed, so threads still running at exit can use it.
EstadoVista& estado() {
  static auto* e = new EstadoVista;
  return *e;
}

// At least 1, because a very thin image could round to a side of 0, which cv::resize rejects.
int lado_redondeado(double x) { return std::max(1, static_cast<int>(interno::redondear_entero(x))); }

void guardar_y_emitir(const cv::Mat& imagen, int girar, std::optional<double> aspecto, const std::string& nombre,
                      int lado, const Json& datos) {
  cv::Mat cuadro = preparar_cuadro(imagen, girar, aspecto, lado);
  if (cuadro.empty()) return;
  if (!cuadro.isContinuous()) cuadro = cuadro.clone();
  if (cuadro.depth() == CV_8U && (cuadro.channels() == 3 || cuadro.channels() == 1)) {
    const std::string bytes = jpeg(cuadro.data, cuadro.cols, cuadro.rows, CALIDAD_JPEG,
                                   cuadro.channels() == 3 ? Pixeles::bgr : Pixeles::gris);
    if (!bytes.empty()) _guardar_y_emitir(bytes, nombre, datos);
    return;
  }
  // Other pixel forms (four channels, deeper samples): OpenCV converts them while encoding.
  std::vector<uchar> bytes;
  bool codificado = false;
  // An OpenCV error while encoding drops the frame instead of reaching the stage that offered it.
  try {
    codificado = plataforma::codificar_imagen(".jpg", cuadro, bytes, {cv::IMWRITE_JPEG_QUALITY, CALIDAD_JPEG});
  } catch (const cv::Exception&) {
    codificado = false;
  }
  if (!codificado) return;
  _guardar_y_emitir({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, nombre, datos);
}

}  // namespace

cv::Mat preparar_cuadro(const cv::Mat& imagen, int girar, std::optional<double> aspecto, int lado) {
  if (imagen.empty() || imagen.rows <= 0 || imagen.cols <= 0) return {};
  const double h = imagen.rows;
  double w = imagen.cols;
  if (aspecto && *aspecto != 0.0) {
    // Written as a negated test so that NaN is refused too, along with negative and infinite
    // values.
    if (!(*aspecto > 0.0) || !std::isfinite(*aspecto)) return {};
    w = static_cast<double>(lado_redondeado(h * *aspecto));
  }
  // Never enlarges. A 1440x1080 image with aspecto 16/9 counts as 1920 wide; at lado 720 the scale
  // is 0.375 and the result 720x405, unsquashed and shrunk in a single resize.
  const double escala = std::min(1.0, lado / std::max(h, w));
  cv::Mat chico;
  cv::resize(imagen, chico, cv::Size(lado_redondeado(w * escala), lado_redondeado(h * escala)), 0, 0, cv::INTER_AREA);
  cv::Mat girado;
  switch (girar) {
    case 90: cv::rotate(chico, girado, cv::ROTATE_90_CLOCKWISE); break;
    case -90:
    case 270: cv::rotate(chico, girado, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case 180:
    case -180: cv::rotate(chico, girado, cv::ROTATE_180); break;
    default: girado = chico;
  }
  return girado;
}

bool seguir(const std::string& clave) {
  auto& e = estado();
  std::lock_guard<std::mutex> hold(e.m);
  const double t = ahora();
  // Another clip takes over only after the followed one has been silent for SILENCIO_SEGUIDO_S. If
  // a last asked at 10.5, b is refused at 11.2 and accepted at 11.5; a refusal leaves the stored
  // time alone.
  if (e.seguido != clave && t - e.seguido_t < SILENCIO_SEGUIDO_S) return false;
  e.seguido = clave;
  e.seguido_t = t;
  return true;
}

void vista(const cv::Mat& imagen, int girar, std::optional<double> aspecto, const Json& campos) {
  if (imagen.empty() || !quiere_vista()) return;
  // Must come before _ranura_vista, which marks the time of the last frame: fields that throw then
  // use up no turn.
  _comprobar_campos(campos);
  const std::string nombre = _ranura_vista(campos);
  guardar_y_emitir(imagen, girar, aspecto, nombre, LADO_VISTA, campos);
}

bool quiere_mosaico(const std::string& clave) {
  auto& e = estado();
  // This mutex is not recursive, so callers must not hold it already.
  std::lock_guard<std::mutex> hold(e.m);
  if (!activo() || !carpeta_vista()) return false;
  const double t = ahora();
  auto it = e.mosaico_por_clip.find(clave);
  const double propio = it == e.mosaico_por_clip.end() ? 0.0 : it->second;
  // One limit spans all clips, the other is the clip's own. After a frame of a at 10.0, b may pass
  // from 10.25 but a only from 12.0.
  return t - e.ultimo_mosaico >= MOSAICO_CADA_S && t - propio >= MOSAICO_POR_CLIP_S;
}

void vista_mosaico(const cv::Mat& imagen, const std::string& clave, int girar, std::optional<double> aspecto,
                   const Json& campos) {
  if (imagen.empty() || !quiere_mosaico(clave)) return;
  _comprobar_campos(campos);
  int ranura;
  {
    auto& e = estado();
    std::lock_guard<std::mutex> hold(e.m);
    const double t = ahora();
    // The turn is spent before encoding, so a frame that later fails still counts against both
    // limits.
    e.ultimo_mosaico = t;
    e.mosaico_por_clip[clave] = t;
    auto it = e.ranura_mosaico.find(clave);
    if (it == e.ranura_mosaico.end()) {
      // A clip keeps its slot, and so its file name, for good. Slots follow first arrival from 0;
      // the 33rd clip shares slot 0 with the first.
      it = e.ranura_mosaico.emplace(clave, static_cast<int>(e.ranura_mosaico.size() % 32)).first;
    }
    ranura = it->second;
  }
  Json datos = campos;
  datos["mosaico"] = true;
  guardar_y_emitir(imagen, girar, aspecto, "mosaico-" + std::to_string(ranura) + ".jpg", LADO_MOSAICO, datos);
}

Json girar_cajas(const Json& cajas, int girar) {
  const int g = girar == -180 ? 180 : girar;  // a half turn either way turns the boxes alike
  // These are the angles preparar_cuadro turns; the two lists must agree or boxes would drift off
  // the picture.
  if (g != 90 && g != -90 && g != 270 && g != 180) return cajas;
  Json r = Json::array();
  for (const Json& caja : cajas) {
    const double x1 = caja.at(0).get<double>(), y1 = caja.at(1).get<double>();
    const double x2 = caja.at(2).get<double>(), y2 = caja.at(3).get<double>();
    double n[4];
    if (g == 90) {
      // Corners swap roles so that x1 <= x2 and y1 <= y2 still hold: [0.1, 0.2, 0.3, 0.6] becomes
      // [0.4, 0.1, 0.8, 0.3].
      n[0] = 1 - y2, n[1] = x1, n[2] = 1 - y1, n[3] = x2;
    } else if (g == 180) {
      n[0] = 1 - x2, n[1] = 1 - y2, n[2] = 1 - x1, n[3] = 1 - y1;
    } else {
      n[0] = y1, n[1] = 1 - x2, n[2] = y2, n[3] = 1 - x1;
    }
    Json nueva = Json::array();
    for (double v : n) nueva.push_back(interno::redondear(v, 4));
    for (size_t i = 4; i < caja.size(); ++i) nueva.push_back(caja[i]);
    r.push_back(std::move(nueva));
  }
  return r;
}

}  // namespace eventos
