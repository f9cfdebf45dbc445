// The engine's tuning tables (config's sampling, taste and video tables): the keys that share their
// text with the rows' keys.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace filas::tablas {

// Frames per second a table samples at.
inline constexpr const char kFps[] = "fps";
// A file a table names.
inline constexpr const char kRuta[] = "path";

// The frame rate of a table as stored (null when missing or when the table is not an object).
inline const herramientas::Json& fps_guardado(const herramientas::Json& tabla) { return herramientas::miembro(tabla, kFps); }
// The file a table names where it must name one: a missing one throws the JSON out_of_range error,
// one that is not a text (or a table that is not an object) the JSON type error.
inline std::string ruta_exigida(const herramientas::Json& tabla) { return tabla.at(kRuta).get<std::string>(); }

}  // namespace filas::tablas
