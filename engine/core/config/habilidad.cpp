#include "config/habilidad.h"

namespace config {

using herramientas::Json;

const Json& DEFAULT_SKILL() {
  static const Json* skill = new Json{
      {"min_clip_duration", 2.0},
      {"max_clip_duration", 5.0},
      {"motion_reject_threshold", 50},
      {"speech_motion_reject_threshold", 65},
      {"min_score", 25},
      {"narrative_types", Json::array({"speech", "ceremony"})},
      {"narrative_max_duration", 12.0},
      {"expand_stable_segments", true},
      {"pacing", "event-cinematic"},
  };
  return *skill;
}

}  // namespace config
