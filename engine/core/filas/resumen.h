// The plan's summary (the cut's length, and each camera's stretch in it): the keys that share
// their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::resumen {

// Seconds of the cut or of one camera's stretch.
inline constexpr const char kDuracion[] = "duracion_s";

// Stores the seconds as given (last when the summary or stretch lacks them).
inline void fijar_duracion(herramientas::Json& r, const herramientas::Json& s) { r[kDuracion] = s; }

}  // namespace filas::resumen
