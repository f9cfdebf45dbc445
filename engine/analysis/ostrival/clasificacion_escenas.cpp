/*
 * Labels a scene through early returns, where a non-empty section found from the file name
 * outranks the single-scene case, and both outrank the thresholds.
 */
#include "ostrival/clasificacion_escenas.h"

#include "config/tablas.h"

namespace ostrival {

std::string classify_scene(double duration_seconds, double position_ratio, const std::string& filename_lower,
                           bool unica) {
  if (auto sec = config::seccion_por_nombre(filename_lower); sec && !sec->empty()) return *sec;
  if (unica) return "general";
  const double d = duration_seconds, p = position_ratio;
  if (d < 3) return "detail";
  if (d > 60) return p < 0.3 ? "preparation" : p > 0.7 ? "dance" : "ceremony";
  if (d >= 10) {
    if (p < 0.2) return "preparation";
    if (p <= 0.5) return "ceremony";
    if (p <= 0.75) return "speech";
    return "dance";
  }
  // Lengths from 3 up to 10 seconds end here, whatever their position.
  return "couple";
}

}  // namespace ostrival
