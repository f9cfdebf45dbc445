// The provisional fragments of one clip: before any cut exists, each scene cut into pieces of the
// longest clip length (the last piece only when it reaches the shortest), each piece with the
// control ratios of its stretch of the clip's stored curve and no interest score yet.
#pragma once

#include <functional>
#include <string>

#include "herramientas/json.h"

namespace mesa {

using herramientas::Json;

// The window profile of [start, end] from the clip's stored curve (empty: no points there).
using PerfilDeTramo = std::function<Json(double start, double end)>;
// {mov, foc, luz, exi} of a profile for a clip and a scene motion (null when the scene has none).
using RazonesDe = std::function<Json(const Json& perfil, const std::string& video_file, const Json& motion)>;

// The rows of `escenas` (records with start_time and end_time, optionally motion_score) with
// `skill`'s max_clip_duration and min_clip_duration. Throws on a missing key (std::out_of_range)
// or a zero or non-finite longest length or scene bound (std::domain_error); no partial list.
Json provisorios(const PerfilDeTramo& perfil, const std::string& video_file, const Json& escenas, const Json& skill,
                 const RazonesDe& razones);

}  // namespace mesa
