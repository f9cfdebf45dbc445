// Module `trimming`: where the clip taken from one scene begins and ends. It owns the editing
// constants, the in/out points of a scene, the moments
// and valleys of a long highlight region and the timeline segments of a candidate clip. Pure
// functions of their arguments: no files, no state; `RUVO_MOMENTOS` is read at every call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/habilidad.h"
#include "filas/rejilla.h"
#include "herramientas/json.h"

namespace trimming {

using herramientas::Json;

// A span of seconds (start, end) on the time line of the scene's own file.
using Span = std::pair<double, double>;

inline constexpr double MIN_CLIP_DURATION = config::MIN_CLIP_DURATION;
inline constexpr double VISIBLE_CUT_GAP = filas::kCorteVisible;
inline constexpr double MERGE_GAP = 2.0;
inline constexpr int MOTION_SCORE_REJECT = 30;
inline constexpr int MIN_SCORE = config::MIN_SCORE;
inline constexpr double MOMENTOS_REGION_MIN = 10.0;
inline constexpr double MOMENTOS_MAX_DUR = 4.0;
inline constexpr double PEAK_AT = 0.4;
// Largest gap the adjacent merge of timeline segments closes.
inline constexpr double ADJACENT_MERGE_GAP = 0.5;

// The editing-style defaults (config/habilidad.h), read here and by the modules below the plan.
using config::DEFAULT_SKILL;

// One span for a scene: highlight regions, else stable segments, else the speech of `transcript`,
// else a trimmed head; then capped and, for speeches and ceremonies, ended after the last phrase.
// Both ends rounded to 3 decimals. Reads its arguments only.
Span compute_in_out_points(const Json& scene, const Json& transcript, const std::string& scene_type,
                           const Json& skill);

// Caps [in, out] at the skill's longest clip for `scene_type`, around `peak_t` when it lies inside.
Span _apply_max_duration(double in_point, double out_point, const std::string& scene_type, const Json& skill,
                         std::optional<double> peak_t = std::nullopt);
// Ends the clip 0.3 s after the last spoken phrase that it overlaps, when that shortens it and leaves
// at least `min_dur`; else `out_point` unchanged.
double _clamp_to_phrase_end(double in_point, double out_point, const Json& transcript, double min_dur);
// A window of `dur` inside [lo, hi] with `peak_t` at PEAK_AT of it where the bounds allow; rounded.
Span _window_around(double peak_t, double lo, double hi, double dur);

// [s, e] unchanged when at least `min_dur` long, else `min_dur` around its centre inside [lo, hi];
// not rounded.
Span _expand_to(double s, double e, double min_dur, double lo, double hi);

// Moment shots of a long region at its score peaks and strong audience reactions, sorted by start;
// empty for a flat series. `serie` holds highlight rows [t, score, ...]; `reacciones` reaction
// events or null. `max_n` absent or 0: one per 6 s of region, at least one.
std::vector<Span> elegir_momentos(const Json& serie, double region_start, double region_end, const Json& reacciones,
                                  double min_dur, double dur = 2.5, double gap = 4.0,
                                  std::optional<long long> max_n = std::nullopt);

// The region cut at the valleys of its score, a gap of `hueco` (default VISIBLE_CUT_GAP) left out
// around each; the whole region, unrounded, when nothing qualifies.
std::vector<Span> partir_en_valles(const Json& serie, double region_start, double region_end, double min_dur,
                                   double profundidad = 0.15, std::optional<double> hueco = std::nullopt);

// How the caller's window picker is asked.
enum class ModoVentana {
  ventana,  // "window": the best window of `dur` when the span's first seconds are dirty
  tramos,   // "runs": the settled stretches of the span, each at least `dur` long
};
// The window picker: an empty answer means absent; in ModoVentana::ventana the first pair is the
// window.
using SelectorVentana = std::function<std::vector<Span>(double start, double end, double dur, ModoVentana modo)>;

struct OpcionesSegmentos {
  double min_dur = MIN_CLIP_DURATION;
  std::optional<double> max_seg_dur;  // absent or 0: no cap
  std::string scene_type;             // only "dance" changes the result
  SelectorVentana window_picker;      // may be empty
  Json reacciones = nullptr;          // the file's reaction events, or null
};

// The timeline segments of a scene within [in_point, out_point], in time order: records with
// start, end, score, reason and, when they apply, audio_reaction, momento, pieza.
Json get_clip_segments(const Json& scene, double in_point, double out_point, const OpcionesSegmentos& opciones = {});

// Pieces of the long region [s, e]: the picker's settled runs, else a share by duration.
std::vector<Span> _split_region(double s, double e, double max_dur, double min_dur,
                                const SelectorVentana& window_picker = {});

}  // namespace trimming
