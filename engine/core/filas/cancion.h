// A song's analysis (brelondo's record) and its sections, and the music plan built on it: the keys
// that share their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::cancion {

// Seconds of the song, of a crossfade or of a slot profile.
inline constexpr const char kDuracion[] = "duration";
// Bounds of a section, in song seconds.
inline constexpr const char kInicio[] = "start";
inline constexpr const char kFin[] = "end";
// A block's kind and a slot's section in the music plan.
inline constexpr const char kTipo[] = "type";
inline constexpr const char kSeccion[] = "section";
// Why a clip was left out of the music plan.
inline constexpr const char kMotivo[] = "reason";

// The song's seconds in its analysis, or in a record that carries them, as stored (null when
// missing).
inline const herramientas::Json& duracion_guardada(const herramientas::Json& cancion) {
  return herramientas::miembro(cancion, kDuracion);
}
// Whether the record holds the seconds at all (a null one included).
inline bool tiene_duracion(const herramientas::Json& registro) {
  return registro.is_object() && registro.contains(kDuracion);
}
// Stores the song's seconds as given: a record that lacks them takes them last.
inline void fijar_duracion(herramientas::Json& registro, const herramientas::Json& d) { registro[kDuracion] = d; }

}  // namespace filas::cancion
