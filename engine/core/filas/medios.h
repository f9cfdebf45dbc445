// The media index (a file's technical sheet, kept by path under `archivos`): the keys that share
// their text with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::medios {

// The index's files, by path.
inline constexpr const char kArchivos[] = "archivos";
// Frames per second of a file's video (in its sheet and in the container reader's answer).
inline constexpr const char kFps[] = "fps";

// The index's files as stored (null when missing).
inline const herramientas::Json& archivos(const herramientas::Json& indice) {
  return herramientas::miembro(indice, kArchivos);
}
// The index's files to write into (made null when missing): check `archivos` first.
inline herramientas::Json& archivos_editables(herramientas::Json& indice) { return indice[kArchivos]; }
// Stores the files in the index as given (last when it lacks them).
inline void fijar_archivos(herramientas::Json& indice, const herramientas::Json& a) { indice[kArchivos] = a; }
// A file's frame rate where its sheet must have it: a missing one throws the JSON out_of_range
// error, one that is not a number (or a sheet that is not an object) the JSON type error.
inline double fps_exigido(const herramientas::Json& ficha) { return ficha.at(kFps).get<double>(); }
// Stores a file's frame rate in its sheet as given (last when the sheet lacks it).
inline void fijar_fps(herramientas::Json& ficha, const herramientas::Json& f) { ficha[kFps] = f; }

}  // namespace filas::medios
