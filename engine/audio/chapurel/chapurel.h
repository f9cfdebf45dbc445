// Module `chapurel`: audience reactions (applause, laughter, cheering) of the footage files. For
// now the time query the highlight scorer needs: the reaction score at one instant of a file,
// from that file's reaction events (records with start, end, peak_t and strength, file time).
#pragma once

#include "herramientas/json.h"

namespace chapurel {

using herramientas::Json;

// The strongest reaction covering `t`: each event with start - preroll <= t <= end offers its
// strength, ramped from 0.6 to 1.0 of it over the lead-in before `start`; 0.0 when none covers
// `t` or `events` is null or empty. `cfg` must hold "preroll" (seconds); an event without start,
// end or strength throws.
double reaction_score_at(const Json& events, double t, const Json& cfg);
// The same with the central configuration's AUDIO settings.
double reaction_score_at(const Json& events, double t);

}  // namespace chapurel
