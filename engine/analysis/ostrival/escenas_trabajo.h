// The phase-2 task: one scene of one clip measured with the clip's quality series and the scene's
// audience reactions, giving the scene's quality record. Very short scenes get a fixed record
// without reading anything.
#pragma once

#include <string>
#include <tuple>

#include "herramientas/json.h"
#include "ostrival/calidad_destacados.h"

namespace ostrival {

using herramientas::Json;

inline constexpr double DURACION_MINIMA_ESCENA = 0.5;

// {blur_score, quality, motion_score, face_count, stable_segments, highlight_regions
//  [, highlight_series]}
Json registro_muy_corta();

// (vp_str, scene_index, quality record). A boundary without start_sec, end_sec, duration or
// scene_index throws (a failure of the task); failures of the measure give the error record.
std::tuple<std::string, long long, Json> analyze_one_scene(const std::string& vp_str, const Json& escena,
                                                           const Json& audio_events, const Destacados& destacados);

}  // namespace ostrival
