// Choosing and judging windows inside a profiled span: the best clean window of an exact length,
// a window's dirt, a span without its dirty ends, the settled runs between camera jolts, and the
// stretches of steady camera movement. Pure functions of their arguments and CLIPINT.
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "quibrano/medidas.h"

namespace quibrano {

using Tramo = std::pair<double, double>;

// A profile whose zoom or shake curve is shorter than its motion curve.
class PerfilMalformado : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The best window of `target_dur` inside clip's [start, end] (record with numeric `start` and
// `end`), ends rounded to 3 places; with `allow_dirty` the least dirty one when none is clean.
std::optional<Tramo> pick_window(const herramientas::Json& clip, const Perfil& profile, double target_dur,
                                 bool allow_dirty = false);

// Largest dirt ratio among the samples whose midpoints lie in [w_start, w_start + dur].
double window_dirt(const Perfil& profile, double start, double w_start, double dur);
// The span without its dirty ends; unchanged when every sample is dirty.
Tramo clean_span(const Perfil& profile, double start, double end);
// Runs of at least `min_dur` between jolt samples; the whole span when there is none.
std::vector<Tramo> clean_runs(const Perfil& profile, double start, double end, double min_dur,
                              std::optional<double> zoom_t = std::nullopt,
                              std::optional<double> shake_t = std::nullopt);

// Movement sample (dx, dy, z): pixels of a 480 × 270 picture and 100 × ln of the scale change.
using MuestraMov = std::array<double, 3>;

// Stretches where the camera moves steadily one way, ends rounded to 3 places.
std::vector<Tramo> tramos_movimiento(const std::vector<MuestraMov>& muestras, double paso, double t0 = 0.0,
                                     double min_dur = 3.0, double k_zoom = 4.0, double piso = 1.0,
                                     double min_cos = 0.5);

}  // namespace quibrano
