// Scene type of a video scene: the clip's file name first, a clip's only scene as one general
// take, otherwise a guess from the scene's length and its place inside the clip. Pure.
#pragma once

#include <string>

namespace ostrival {

// "preparation", "ceremony", "couple", "detail", "speech", "dance" or "general".
std::string classify_scene(double duration_seconds, double position_ratio, const std::string& filename_lower,
                           bool unica = false);

}  // namespace ostrival
