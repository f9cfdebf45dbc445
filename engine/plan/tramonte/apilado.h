// One speech filmed by several cameras occupies the cut once: the angles of the same moment on the
// day clock are grouped, the leading angle (V1) stays on the main track and every other angle the
// audio confirms is stacked above it at its synchronised position; the block's camera audio comes
// from the loudest covering angle. Angles the audio does not confirm leave the cut ("Sin usar"),
// unless the user confirmed their file (stacked by the clocks) or the speech was marked by hand
// (left alone, unstacked, and listed in the plan's `firolento.sin_angulo` for the review list).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/detector_nombre.h"

namespace tramonte {

using herramientas::Json;

// What the stacking measures with, as function values. Each starts at the engine's own measure
// where it has one (`apilado_por_defecto`, the person boxes of the closeness measured with its
// `detector`); an empty one counts as a measure that fails.
struct ServiciosApilado {
  // (ref file, ref start, target file, target start, seconds) -> {offset, confianza, metodo}.
  using Sincronia = std::function<Json(const std::string&, double, const std::string&, double, double)>;
  Sincronia sincronia_fina;          // sync: the fine offset of two aligned stretches
  Sincronia sincronia_por_ventanas;  // sync: the consensus of windows over the whole overlap
  std::function<double(const std::string& video_file, const Json& seg)> person_prominence;
  // quibrano.window_profile(video_file, start, end) -> the profile record.
  std::function<Json(const std::string& video_file, double start, double end)> window_profile;
  std::function<Json(const Json& descarte)> rotulo;  // the labels of a discard record
};
ServiciosApilado apilado_por_defecto(const ostrival::ObtenerDetector& detector = {});

inline constexpr double SOLAPE_MIN_S = 5.0;

// Same-moment groups of `clips` (the caller's records); each group's first member leads.
std::vector<std::vector<Json*>> agrupar_discursos(const std::vector<Json*>& clips, double solape_min_s = SOLAPE_MIN_S);
// The true separation of two angles: the clock separation minus the fine audio offset.
inline double _desfase_corregido(double por_reloj, double fino) { return por_reloj - fino; }

// Closeness plus sharpness share of the angle's middle 30 s, 0 to 2.
double _calidad_angulo(const ServiciosApilado& sv, const Json& c);
// Voice level of the angle's camera audio in dB over its noise floor (clipping loses 100); none
// when it cannot be measured.
std::optional<double> _calidad_audio(const Json& c);

// Stacks the speech angles of `edit_plan`'s timeline in place.
void _apilar_discursos(const ServiciosApilado& sv, Json& edit_plan, const Json& footage_analysis, const std::set<std::string>& confirmed);

}  // namespace tramonte
