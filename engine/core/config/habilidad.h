// The default skill record of the edit: the editing-style values the plan builder starts from and
// the modules below it (the analysis's provisional table, the table's publication) read too.
#pragma once

#include "herramientas/json.h"

namespace config {

// Nine keys in this order: min_clip_duration, max_clip_duration, motion_reject_threshold,
// speech_motion_reject_threshold, min_score, narrative_types, narrative_max_duration,
// expand_stable_segments, pacing. Built once, never changed: a reader that changes values works
// on its own copy.
const herramientas::Json& DEFAULT_SKILL();

}  // namespace config
