// The voice shots of the cut that a voice recording covers by its approximate position while no
// file of that recording's lane plays on them: one warning per recording. Only reads.
#pragma once

#include <functional>

#include "herramientas/json.h"

namespace velandra {

using herramientas::Json;

// A predicate over a timeline entry: the shot has voice.
using ConVoz = std::function<bool(const Json&)>;

// Recorder path → ascending indices of those shots of `timeline`, paths in order of first index.
Json planos_sin_micro(const Json& timeline, const Json& fichas, const ConVoz& con_voz = {});

}  // namespace velandra
