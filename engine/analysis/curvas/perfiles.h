// Window profiles computed from a stored curve, without the video: version 6 on the curve's own
// LAG-apart pairs (exact by construction), version 5 on the nearest grid points, the movement
// samples of a stretch in the video sampler's units, and the people's focus of a stretch against
// its camera's typical focus.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "curvas/almacen.h"
#include "herramientas/json.h"
#include "herramientas/numerico.h"

namespace curvas {

using WindowProfile = herramientas::Json;  // ordered object; empty: no profile

inline constexpr int FOCO_MIN_MUESTRAS = 10;
inline constexpr double FOCO_ENTERA_MIN = 0.3;

// Grid positions k0, k0 + LAG, … of the stretch [start, end] (half a frame of slack each side);
// empty when it reaches no pair.
std::vector<int> puntos_v6(const std::vector<int>& idx, double fps, double start, double end);

// The version 6 formula. `muestras`: sharp, exposure, quemado, aplastado, bright per point;
// `pares`: dx, dy, motion, zoom per pair (at least one pair).
using Series = std::map<std::string, std::vector<double>>;
WindowProfile perfil_v6(double t0, double paso_par, const Series& muestras, const Series& pares);

WindowProfile perfil_desde_curva(const Curva& c, double start, double end);
WindowProfile perfil_desde_curva_v5(const Curva& c, double start, double end);

// Per pair (dx, dy, z) in 480-pixel frame units per 0.5 s, the first sample's time and the step.
struct MuestrasMovimiento {
  std::vector<std::tuple<double, double, double>> muestras;
  double t0 = 0.0;
  double paso = 0.0;
};
MuestrasMovimiento muestras_drone(const Curva& c, double start, double end);

// Lower quartile of the people's focus in [start − 0.5, end + 0.5) over the camera's reference,
// rounded to 3 decimals; a second whose whole frame is sharp enough counts at least as the reference.
std::optional<double> foco_persona(const Curva& c, double start, double end);
// Camera -> typical value (its own median from 10 values, else the project's), or empty below
// 10 values in all.
std::map<std::string, double> _foco_de_referencia(const std::map<std::string, std::vector<double>>& por_camara);

// Length of the vector sum over the sum of lengths, 3 decimals; 0 without movement.
double rectitud(const std::vector<std::pair<double, double>>& vectores);

// Half-to-even rounding on the exact value of the double.
inline double _redondear(double x, int decimales) { return herramientas::redondear(x, decimales); }

}  // namespace curvas
