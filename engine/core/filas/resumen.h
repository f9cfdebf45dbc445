// The plan's summary (the cut's length, and each camera's stretch in it): the keys that share
// their text with the rows' keys.
#pragma once

namespace filas::resumen {

// Seconds of the cut or of one camera's stretch.
inline constexpr const char kDuracion[] = "duracion_s";

}  // namespace filas::resumen
