// What the scene measure asks of the highlight computation: stable stretches of a scene's motion
// timeline, the camera-handling zones, and the highlight regions with their per-sample series.
// The highlight module's operations come with the analysis' services (servicios.h); without them
// the stable stretches and handling zones follow their plain rules and no region is found.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace ostrival {

using herramientas::Json;

// The whole-number limits are integers, as they reach the records (a `limite` of 20).
inline constexpr int BLUR_THRESHOLD_REJECT = 20;
inline constexpr int BLUR_THRESHOLD_WARN = 40;
inline constexpr int STABLE_FRAME_THRESHOLD = 25;
inline constexpr double MIN_STABLE_DURATION = 2.5;
inline constexpr int CAMERA_HANDLING_LOW = 8;
inline constexpr int CAMERA_HANDLING_HIGH = 65;
inline constexpr double CAMERA_HANDLING_GUARD = 1.5;

// (t, motion) pairs, motion on the 0-100 scale.
using LineaMovimiento = std::vector<std::pair<double, double>>;
// One sample of a scene: (t, blur, faces, motion, brightness).
struct MuestraCuadro {
  double t = 0, blur = 0;
  int caras = 0;
  double movimiento = 0, brillo = 0;
};
using Zonas = std::vector<std::pair<double, double>>;

struct Destacados {
  // list of {start, end, avg_motion}
  std::function<Json(const LineaMovimiento& motion, double start_sec, double end_sec)> segmentos_estables;
  std::function<Zonas(const LineaMovimiento& motion)> zonas_manejo;
  // list of highlight region records; appends one row per sample to `serie` when given.
  std::function<Json(const std::vector<MuestraCuadro>& muestras, double start_sec, double end_sec,
                     const Zonas& muertas, const Json& audio_events, Json* serie)>
      regiones;
};

Destacados destacados_por_defecto();
// The run's operations `d`, an empty member replaced by the default one.
Destacados destacados(Destacados d);

// The plain rules, used by default.
Json extract_stable_segments(const LineaMovimiento& motion, double start_sec, double end_sec);
Zonas detect_camera_handling_zones(const LineaMovimiento& motion);

}  // namespace ostrival
