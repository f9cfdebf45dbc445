// An audio link (a clip placed on a recording) as the table asks for it and as the search answers
// it: the keys that share their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::enlaces {

// The clip's position in the recording, in seconds.
inline constexpr const char kPosicion[] = "pos_s";

// The position as stored (null when missing or when the link is not an object).
inline const herramientas::Json& posicion_guardada(const herramientas::Json& enlace) {
  return herramientas::miembro(enlace, kPosicion);
}
// Whether the link holds a position at all (a null one included).
inline bool tiene_posicion(const herramientas::Json& enlace) { return enlace.is_object() && enlace.contains(kPosicion); }

}  // namespace filas::enlaces
