// The music-directed story plan: the cut's speech blocks kept as anchors, every music stretch
// refilled shot by shot on the beat grid of the song under it, the songs laid over the whole cut,
// a report per music block; written as `story_plan.json` in the data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "herramientas/json.h"
#include "herramientas/registro.h"
#include "quibrano/encuadre.h"
#include "trivasco/trivasco.h"

namespace holvendra {

namespace fs = std::filesystem;
using herramientas::Json;

// The module's log channel (the validator's failure).
herramientas::CanalRegistro& registro();

// Where the style template lives: `plantilla` when given, else `style_template.json` beside the
// running program.
fs::path _template_path(const std::optional<fs::path>& plantilla = std::nullopt);

// The style template as parsed; fails when unreadable or without one of its four checked keys.
Json load_template(const std::optional<fs::path>& plantilla = std::nullopt);

// The timeline cut into alternating blocks {type, clips, slot}; music blocks get "party" when more
// than half their clips are of a party section, else "emotional".
Json build_skeleton(const Json& timeline);

// The song time of the next cut after `song_t` on `beats`, or none.
std::optional<double> _next_cut(double song_t, const std::vector<double>& beats, const Json& regla,
                                bool prefer_even = true);
// The block's shot slots {t, dur, section} on the song's beat grid.
Json plan_block_slots(const Json& song_analysis, double song_in, double block_dur, const Json& tpl,
                      bool stretch = false);
// The song entries laid over the region [region_start, region_end], looping from `loop_in`.
Json _segments_for(double region_start, double region_end, const std::string& slot, const Json& cand,
                   const Json& ana, double loop_in, double cf);

// The clip's key in the profile store ("<video_file>|<start>|<end>", two places).
std::string clip_key(const Json& clip);
// Content score: 0.5 relevance + 0.3 motion energy + 0.2 the clip's score.
double score_clip(const Json& clip, const Json& profile, const std::string& phase, const Json& tpl);
// Cosine similarity of two embeddings; 0 when either is missing or empty.
double emb_sim(const Json& a, const Json& b);
// Clip key -> place in recording order, 0 (earliest) to 1.
std::unordered_map<std::string, double> _chrono_rank(const Json& clips);

// (chosen entries, discard records) of one music block for `slots`; the inputs are left unchanged.
std::pair<Json, Json> fill_block_slots(const Json& block, const Json& profiles, const Json& slots, const Json& tpl);

// The song second heard at cut second `p` of a region from `region_start`: the first pass, then
// loops from `loop_in`, each starting `cf` before the previous pass ends.
double _song_t_en(double p, double region_start, double loop_in, double song_duration, double cf);

// The style verdict of a story plan (the validator's module gives one).
using Evaluador = std::function<Json(const Json& story_plan, const fs::path& data_folder)>;

// What the story planner is given by its caller.
struct ServiciosPlan {
  // The style check; empty: the plan is written unchecked, with a warning.
  Evaluador evaluador;
  // The style template file; none: the one beside the running program.
  std::optional<fs::path> plantilla;
  // The person boxes that frame the clips' profiles.
  quibrano::FuentePersonas personas;
};

// The story plan of `edit_plan`, written to `data_folder`/story_plan.json; null when no song is
// approved or the timeline is empty.
Json ensure_story_plan(const Json& edit_plan, const fs::path& data_folder, const ServiciosPlan& servicios,
                       bool force = false);

// The directed planner of the music stage, planning with `servicios`.
trivasco::Director director(ServiciosPlan servicios);

}  // namespace holvendra
