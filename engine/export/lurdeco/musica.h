// Music of the main sequence: one track per song with one clip item whose Audio Levels
// keyframes make the fade-in, the fade-out, the crossfades between songs and the ducking under
// speech.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/audio.h"

namespace lurdeco {

using herramientas::Json;

// 10^(db/20) rounded to 4 decimals.
double _db_gain(double db);

using Envolvente = std::vector<std::pair<double, double>>;  // (sequence seconds, level factor)
// The level of `points` (sorted, at least one) at `t`, linear between points.
double _piecewise(const Envolvente& points, double t);

// The <track> of song number `k` (1-based position in music.songs). Throws std::invalid_argument
// when a song field is missing or no number.
std::string _music_track_xml(const Json& song, long long k, const Json& music, double seq_fps,
                             const std::string& seq_rb, RegistroAudio& reg);

}  // namespace lurdeco
