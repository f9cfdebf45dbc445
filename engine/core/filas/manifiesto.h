// The project manifest proyecto.json and the folder inspection it is made from: the keys that
// share their text with the rows' keys.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace filas::manifiesto {

// A camera's (or the loose audio's) files.
inline constexpr const char kArchivos[] = "archivos";
// The project's state.
inline constexpr const char kEstado[] = "estado";
// A camera's or a file's frame rate.
inline constexpr const char kFps[] = "fps";
// The project a duplicated project was copied from.
inline constexpr const char kDuplicadoDe[] = "duplicado_de";

// A camera's or a folder entry's files as stored: a list of paths, or a count in the folder
// inspection (null when missing or when the entry is not an object).
inline const herramientas::Json& archivos(const herramientas::Json& entrada) { return herramientas::miembro(entrada, kArchivos); }
// A camera's, a folder entry's or a file's frame rate as stored (null when missing or when the
// entry is not an object).
inline const herramientas::Json& fps_guardado(const herramientas::Json& entrada) { return herramientas::miembro(entrada, kFps); }
// The same where the entry must have it: a missing one throws the JSON out_of_range error (an
// entry that is not an object the JSON type error).
inline const herramientas::Json& fps_exigido_guardado(const herramientas::Json& entrada) { return entrada.at(kFps); }

// Setters that store the value as given: a member the entry lacks goes last, one it has keeps its
// place.
inline void fijar_archivos(herramientas::Json& entrada, const herramientas::Json& a) { entrada[kArchivos] = a; }
inline void fijar_fps(herramientas::Json& entrada, const herramientas::Json& f) { entrada[kFps] = f; }
inline void fijar_duplicado_de(herramientas::Json& proyecto, const std::string& ruta) { proyecto[kDuplicadoDe] = ruta; }

}  // namespace filas::manifiesto
