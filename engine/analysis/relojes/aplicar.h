// A clock result written into the analysis rows: each video row of a camera the result lists,
// with a raw start, gets recording_start_time = base + corr (base = raw - time_offset_applied,
// never the row's current time), sync_correction_s, sync_method and sync_confianza.
#pragma once

#include "herramientas/json.h"

namespace relojes {

// The number of rows whose four clock fields changed.
int aplicar_relojes(herramientas::Json& fa, const herramientas::Json& resultado);

}  // namespace relojes
