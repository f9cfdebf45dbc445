// The default skill record of the edit: the editing-style values the plan builder starts from and
// the modules below it (the analysis's provisional table, the table's publication, its learned
// suggestion) read too. The values live here once; the record is made of them.
#pragma once

#include "herramientas/json.h"

namespace config {

// The shortest shot of the cut, seconds.
inline constexpr double MIN_CLIP_DURATION = 2.0;
// The longest shot, seconds: of most scenes, and of the narrative types (speech and ceremony).
inline constexpr double MAX_CLIP_DURATION = 5.0;
inline constexpr double NARRATIVE_MAX_DURATION = 12.0;
// The motion score above which a scene is rejected, and a narrative scene's.
inline constexpr int MOTION_REJECT_THRESHOLD = 50;
inline constexpr int SPEECH_MOTION_REJECT_THRESHOLD = 65;
// The lowest score a shot enters with.
inline constexpr int MIN_SCORE = 25;

// Nine keys in this order: min_clip_duration, max_clip_duration, motion_reject_threshold,
// speech_motion_reject_threshold, min_score, narrative_types, narrative_max_duration,
// expand_stable_segments, pacing. Built once, never changed: a reader that changes values works
// on its own copy.
const herramientas::Json& DEFAULT_SKILL();

}  // namespace config
