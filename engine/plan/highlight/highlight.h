// Module `highlight`: how the sampled frames of a scene are judged. The thresholds and weights,
// the score of one frame sample, and the highlight regions of a scene with its per-sample series.
// The stable stretches, the camera-handling zones and the limits they use belong to the scene
// measure (`ostrival`) and are named here as well; `instalar` hands the region search to it.
#pragma once

#include <optional>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/calidad_destacados.h"

namespace highlight {

using herramientas::Json;
using ostrival::MuestraCuadro;
using ostrival::Zonas;

using ostrival::BLUR_THRESHOLD_REJECT;
using ostrival::BLUR_THRESHOLD_WARN;
using ostrival::CAMERA_HANDLING_GUARD;
using ostrival::CAMERA_HANDLING_HIGH;
using ostrival::CAMERA_HANDLING_LOW;
using ostrival::MIN_STABLE_DURATION;
using ostrival::STABLE_FRAME_THRESHOLD;
inline constexpr double HIGHLIGHT_MIN_SCORE = 0.65;
inline constexpr double HIGHLIGHT_MIN_SECONDS = 1.0;
inline constexpr double HIGHLIGHT_MERGE_GAP = 0.5;
inline constexpr int MOTION_TRIM_THRESHOLD = 45;
inline constexpr double MOTION_TRIM_WINDOW = 0.5;

// Weight of each term of the frame score: faces, smooth_motion, focus, action, no_shake (sum 1.0).
const Json& HIGHLIGHT_WEIGHTS();

using ostrival::detect_camera_handling_zones;
using ostrival::extract_stable_segments;

// Score 0-1 of one frame sample, rounded to 3 decimals. A negative `prev_motion_val` means there is
// no previous sample. The audience bonus (AUDIO highlight_bonus x audio_score) is added before the
// clamp to [0, 1].
double _score_frame(double blur_val, double face_count, double motion_val, double prev_motion_val, double brightness,
                    double audio_score = 0.0);

// One region record: start, end, score, avg_faces, avg_motion, reason, then audio_reaction and
// audio_peak_t when a reaction was heard. `scores` and `face_counts` must not be empty.
Json _make_region(double start, double end, const std::vector<double>& scores, const std::vector<double>& face_counts,
                  const std::vector<double>& motions, const std::vector<double>& audios = {},
                  std::optional<double> audio_peak_t = std::nullopt);

// Highlight regions of one scene, in ascending start, never overlapping. `audio_events`: the
// reaction events of the file that overlap the scene, or null. When `serie_out` is given one row
// [t, score, faces, blur, motion] per sample is appended to it.
Json _compute_highlight_regions(const std::vector<MuestraCuadro>& frame_samples, double start_sec, double end_sec,
                                const Zonas& dead_zones = {}, const Json& audio_events = nullptr,
                                Json* serie_out = nullptr);

// The region search for the scene measure, one of the analysis' services (ostrival/servicios.h).
ostrival::Destacados destacados();

}  // namespace highlight
