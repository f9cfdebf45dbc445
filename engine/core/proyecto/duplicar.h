// Duplicating a project for trials: the analysis, settings, hand-made additions and learning come
// along; footage, what the folder held before, camera folders inside it, viewer copies and
// waveforms do not. Paths into the source folder inside the copied text files are rewritten to
// lead into the copy, except those that lead to what was not copied.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/comun.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// The text form of a path without trailing or repeated separators and "." parts.
std::string texto_normal(const fs::path& ruta);

// The JSON string encoding of `texto` without its quotes, non-ASCII as \u escapes, "/" as is.
std::string escapar_json(std::string_view texto);

// Replaces, in this order, A + "/" -> B + "/", JA + "/" -> JB + "/", "A" -> "B", "JA" -> "JB"
// (J: escapar_json), each left to right without overlaps. A path A/<rel>... whose <rel> starts
// with one of `intactos` (relative paths of what was not copied) followed by the end, "/", a
// quote, "<", a backslash or a line or tab break is left as it is; an empty one leaves "A" itself.
std::string cambiar_rutas(const std::string& texto, const std::string& a, const std::string& b,
                          const std::vector<std::string>& intactos = {});

// Copies the project `origen` into the new folder `destino` named `nombre`; returns the copy's
// manifest. Throws filesystem_error(file_exists) when `destino` exists, SinEspacio when its disk
// lacks room, the errors of `leer` for the source; any failure after `destino` was made removes it.
// The copy's `creado` is the time of `reloj` (empty: the system clock).
Json duplicar(const fs::path& origen, const fs::path& destino, const std::string& nombre, const Reloj& reloj = {});

}  // namespace proyecto
