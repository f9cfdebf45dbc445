// The style check of a story plan: shot lengths, cuts on the beat, repeated material, zoom or
// shake inside the chosen windows, how alike neighbouring shots look, how many of the song's slots
// the plan filled. It only reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "herramientas/json.h"
#include "holvendra/holvendra.h"

namespace quistora {

namespace fs = std::filesystem;
using herramientas::Json;

// Song seconds within which a cut still counts as on the beat (inclusive).
inline constexpr double ON_BEAT_TOL = 0.05;
// The lowest acceptable share of cuts on the beat.
inline constexpr double ON_BEAT_MIN = 0.9;

// Song file (as the plan writes it) -> its analysis.
using Analisis = std::unordered_map<std::string, Json>;

// The beats of `analysis` and the midpoints between neighbours, ascending.
std::vector<double> _grid(const Json& analysis);
// The share (3 places) of measured cuts between two music clips within ON_BEAT_TOL of the grid
// of the song under them; none when no cut can be measured.
std::optional<double> _on_beat_pct(const Json& plan, const Analisis& analyses);

// Pairs of music clips of one video overlapping by more than 0.1 s.
long long _repeats(const Json& music_clips);
// The clip's profile: its own key, else the first profile of its video whose range holds it.
const Json* _profile_for(const Json& c, const Json& profiles);
// Clips whose profile has a sample inside the clip's window with zoom or shake over the limits.
long long _window_violations(const Json& music_clips, const Json& profiles);

// The highest similarity (3 places) of two neighbouring music clips' embeddings; none when no
// pair has both.
std::optional<double> _max_adjacent_sim(const Json& music_clips, const Json& profiles);

// The verdict {pass, fails, median_dur, pct_short, on_beat_pct, repeats, zoom_violations,
// fallback_dirty, max_adjacent_sim, summary} of `plan`, whose data folder is `folder`, against the
// style template `plantilla` (none: the one beside the running program).
Json evaluate(const Json& plan, const fs::path& folder, const std::optional<fs::path>& plantilla = std::nullopt);

// Prints the verdict of the plan at `plan_path` with a line per music block; 0 on a pass, 1 on a
// fail. Without a folder the plan's own folder is read.
int check(const fs::path& plan_path, const std::optional<fs::path>& data_folder = std::nullopt);

// `quistora <story_plan.json> [data_folder]`: the exit status (2 for a bad line or an error).
int programa(int argc, char** argv);

// `evaluate` against `plantilla`, as the story planner's style check.
holvendra::Evaluador evaluador(std::optional<fs::path> plantilla = std::nullopt);

}  // namespace quistora
