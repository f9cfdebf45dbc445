// The sessions manifest (a `days` list, each day with its folders and its session): the keys that
// share their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::sesiones {

// The session a day's folders belong to.
inline constexpr const char kSesion[] = "session_index";

// A day's session as stored (null when missing or when the day is not an object).
inline const herramientas::Json& sesion_guardada(const herramientas::Json& dia) { return herramientas::miembro(dia, kSesion); }
// Whether the day holds a session at all (a null one included).
inline bool tiene_sesion(const herramientas::Json& dia) { return dia.is_object() && dia.contains(kSesion); }

}  // namespace filas::sesiones
