// The plan's last steps before its reasons and its write: the speech angles stacked, the
// recorder audio under the speech shots, and the speeches' most powerful parts.
#pragma once

#include "herramientas/json.h"
#include "tramonte/vecinos.h"

namespace tramonte {

// The recorder audio of the plan folder under the timeline's shots: never-measured voice shots
// measured first (when microphones follow voice shots only) and unmeasured hand-marked pieces
// placed from a measured neighbour, then each covered entry gets its replacement record under
// `velandra`. Errors reach the caller.
void microfonos_del_plan(const Corrida& c, herramientas::Json& plan);

// Stacking (not protected), microphones and most powerful parts (each protected, logged).
void etapa_finales(Corrida& c, herramientas::Json& plan);

}  // namespace tramonte
