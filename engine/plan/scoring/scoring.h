// The score of a candidate scene, 0 to 100, from four factors and a bonus:
//   hook        0-25  faces in frame and action (a hook or action word, motion in 5-30)
//   flow        0-25  duration: full marks from 3 to 8 s
//   value       0-35  the scene type's value and key-moment and emotional words
//   engagement  0-15  motion, best from 5 to 30
//   highlight_bonus 0-5  the best highlight region's score
// Pure and deterministic; safe to call from several threads at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace scoring {

using herramientas::Json;

const std::vector<std::string>& EMOTIONAL_KEYWORDS();
const std::vector<std::string>& EVENT_KEY_MOMENTS();
const std::vector<std::string>& HOOK_KEYWORDS();
const std::vector<std::string>& ACTION_KEYWORDS();
// Scene type -> value points (out of 35, before words); a type not listed gets 12.
const std::vector<std::pair<std::string, double>>& SCENE_TYPE_VALUE();

// (total, breakdown {hook, flow, value, engagement, highlight_bonus, total}); each part rounded to
// one decimal, the total their sum capped at 100. Reads `face_count`, `motion_score`, `duration`
// (else end_time - start_time), `highlight_regions` (`score` 0-1) of the scene.
std::pair<double, Json> score_scene_quad(const Json& scene, const std::string& transcript_text,
                                         const std::string& scene_type);

}  // namespace scoring
