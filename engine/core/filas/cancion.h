// A song's analysis (brelondo's record) and its sections, and the music plan built on it: the keys
// that share their text with the rows' keys.
#pragma once

#include <optional>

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
// The song's seconds; nullopt when missing, null or not a number (a numeric text is not one).
inline std::optional<double> duracion(const herramientas::Json& cancion) {
  return herramientas::numero(duracion_guardada(cancion));
}
// The seconds where the record must have them: a missing member throws the JSON out_of_range
// error, one of another type the JSON type error.
inline double duracion_exigida(const herramientas::Json& registro) { return registro.at(kDuracion).get<double>(); }
// The seconds as stored where the record must have them (missing throws the JSON out_of_range error).
inline const herramientas::Json& duracion_exigida_guardada(const herramientas::Json& registro) {
  return registro.at(kDuracion);
}
// Whether the record holds the seconds at all (a null one included).
inline bool tiene_duracion(const herramientas::Json& registro) {
  return registro.is_object() && registro.contains(kDuracion);
}
// Stores the song's seconds as given: a record that lacks them takes them last.
inline void fijar_duracion(herramientas::Json& registro, const herramientas::Json& d) { registro[kDuracion] = d; }

// A section's bounds where it must have them (as `duracion_exigida`).
inline double inicio_exigido(const herramientas::Json& seccion) { return seccion.at(kInicio).get<double>(); }
inline double fin_exigido(const herramientas::Json& seccion) { return seccion.at(kFin).get<double>(); }
// Stores a section's bounds as given, start then end: a bound the section lacks goes last, one it
// has keeps its place.
inline void fijar_extremos(herramientas::Json& seccion, const herramientas::Json& inicio, const herramientas::Json& fin) {
  seccion[kInicio] = inicio;
  seccion[kFin] = fin;
}

// A music plan block's kind as stored (null when missing or when the block is no object).
inline const herramientas::Json& tipo_guardado(const herramientas::Json& bloque) { return herramientas::miembro(bloque, kTipo); }
// Stores a block's kind as given (a block that lacks one takes it last).
inline void fijar_tipo(herramientas::Json& bloque, const herramientas::Json& t) { bloque[kTipo] = t; }

}  // namespace filas::cancion
