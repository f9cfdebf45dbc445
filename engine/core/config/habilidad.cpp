/*
 * Builds the default skill record from the constants of the header at the first call and hands out
 * that one object afterwards.
 */
#include "config/habilidad.h"

namespace config {

using herramientas::Json;

const Json& DEFAULT_SKILL() {
  // Held by a pointer that is never deleted, so the reference stays valid while other statics are
  // destroyed at exit.
  static const Json* skill = new Json{
      {"min_clip_duration", MIN_CLIP_DURATION},
      {"max_clip_duration", MAX_CLIP_DURATION},
      {"motion_reject_threshold", MOTION_REJECT_THRESHOLD},
      {"speech_motion_reject_threshold", SPEECH_MOTION_REJECT_THRESHOLD},
      {"min_score", MIN_SCORE},
      {"narrative_types", Json::array({"speech", "ceremony"})},
      {"narrative_max_duration", NARRATIVE_MAX_DURATION},
      {"expand_stable_segments", true},
      {"pacing", "event-cinematic"},
  };
  return *skill;
}

}  // namespace config
