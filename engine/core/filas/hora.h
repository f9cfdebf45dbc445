// The clock reading of a file (a clip's metadata hour, a placeable recording as the table carries
// it) and the check of the cameras' clocks: the keys that share their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::hora {

// Epoch seconds of the file's second 0, or null.
inline constexpr const char kEpoca[] = "epoch";
// Why the clocks are or are not trusted, and the seconds one camera's clock spans.
inline constexpr const char kMotivo[] = "reason";
inline constexpr const char kDuracion[] = "duration";

// The epoch of a clock reading as stored (null when missing or when the reading is not an object).
inline const herramientas::Json& epoca_guardada(const herramientas::Json& hora) { return herramientas::miembro(hora, kEpoca); }
// The epoch as stored where the reading must have it: a missing one throws the JSON out_of_range
// error (a reading that is not an object the JSON type error).
inline const herramientas::Json& epoca_exigida_guardada(const herramientas::Json& hora) { return hora.at(kEpoca); }
// Stores the epoch as given (a number or null; last when the reading lacks one).
inline void fijar_epoca(herramientas::Json& hora, const herramientas::Json& e) { hora[kEpoca] = e; }

}  // namespace filas::hora
