/*
 * Holds one map from video path to degrees for all threads, behind a reader-writer lock. Both
 * setters build their new map unlocked and take the exclusive lock just to move it in, so a reader
 * sees the old table or the new one, never a mixture.
 */
#include <utility>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "medios/rotaciones.h"

// The process's rotation table: data only, no image is turned here.

namespace medios {
namespace {

// Filled at the start of a stage or in a worker's initialiser; read by every reader thread.
std::shared_mutex g_cerrojo;
Rotaciones g_rotaciones;

}  // namespace

std::optional<int> giro_de(int grados) {
  switch (grados) {
    case 90: return 90;
    case -90: return -90;
    // Three quarters clockwise equal one counter-clockwise. Values are matched as they are, not
    // reduced: 450 gives nothing.
    case 270: return -90;
    case 180: return 180;
    default: return std::nullopt;
  }
}

Rotaciones ROTATIONS() {
  std::shared_lock l(g_cerrojo);
  // Copied while the lock is held, so the caller's map is unaffected by later replacements.
  return g_rotaciones;
}

int rotacion_de(const std::string& video) {
  std::shared_lock l(g_cerrojo);
  const auto it = g_rotaciones.find(video);
  return it == g_rotaciones.end() ? 0 : it->second;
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
      // Checked first because converting NaN or infinity to an integer is undefined. Past it, 89.9
      // becomes 89, and -0.5 becomes 0 and is dropped.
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

}  // namespace medios
