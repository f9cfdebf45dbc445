#include "quibrano/rotacion.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <opencv2/core.hpp>

namespace quibrano {
namespace {

// Filled at the start of a stage or in a worker's initialiser; read by every reader thread.
std::shared_mutex g_cerrojo;
Rotaciones g_rotaciones;

}  // namespace

Rotaciones ROTATIONS() {
  std::shared_lock l(g_cerrojo);
  return g_rotaciones;
}

void set_rotations(const Rotaciones& tabla) {
  Rotaciones nueva;
  for (const auto& [ruta, grados] : tabla)
    if (grados != 0) nueva.emplace(ruta, grados);
  std::unique_lock l(g_cerrojo);
  g_rotaciones = std::move(nueva);
}

void set_rotations(const herramientas::Json& tabla) {
  if (!tabla.is_object()) throw std::invalid_argument("la tabla de rotaciones no es un objeto");
  Rotaciones nueva;
  for (const auto& [ruta, v] : tabla.items()) {
    long long grados = 0;
    if (v.is_null()) {
      continue;
    } else if (v.is_boolean()) {
      grados = v.get<bool>() ? 1 : 0;
    } else if (v.is_number_integer()) {
      grados = v.get<long long>();
    } else if (v.is_number_float()) {
      const double d = v.get<double>();
      if (!std::isfinite(d)) throw std::invalid_argument("rotación no finita para " + ruta);
      grados = static_cast<long long>(std::trunc(d));
    } else {
      throw std::invalid_argument("rotación que no es un número para " + ruta);
    }
    if (grados != 0) nueva.emplace(ruta, static_cast<int>(grados));
  }
  std::unique_lock l(g_cerrojo);
  g_rotaciones = std::move(nueva);
}

std::optional<cv::RotateFlags> ROT_OPS(int grados) {
  switch (grados) {
    case 90: return cv::ROTATE_90_CLOCKWISE;
    case -90: return cv::ROTATE_90_COUNTERCLOCKWISE;
    case 270: return cv::ROTATE_90_COUNTERCLOCKWISE;
    case 180: return cv::ROTATE_180;
    default: return std::nullopt;
  }
}

cv::Mat _straighten(const std::string& video, const cv::Mat& frame) {
  int grados = 0;
  {
    std::shared_lock l(g_cerrojo);
    if (auto it = g_rotaciones.find(video); it != g_rotaciones.end()) grados = it->second;
  }
  const auto op = ROT_OPS(grados);
  if (!op) return frame;
  cv::Mat derecho;
  cv::rotate(frame, derecho, *op);
  return derecho;
}

int _salto_min(std::optional<double> fps) {
  const double f = (!fps || *fps == 0.0) ? 30.0 : *fps;
  const double r = std::nearbyint(f);  // the default rounding mode: half to even
  return std::max(1, static_cast<int>(r));
}

}  // namespace quibrano
