// Loose-file lists of the commands: the application sends the files of a loose-file camera (or of
// the microphone folder) relative to their folder, to keep its command lines short; these
// functions give them back their full paths, and check a list before it reaches a manifest or an
// inspection.
#pragma once

#include <optional>
#include <string>

#include "herramientas/json.h"

namespace ruvo {

using herramientas::Json;

// The loose-file list text ("{carpeta: [archivos]}"; absent or empty counts as "{}") parsed, each
// folder's files made full paths with `_completas`; keys and their order unchanged. A value that
// is not an object is returned as parsed. Throws herramientas::ErrorJson when it is not JSON.
Json _solo(const std::optional<std::string>& texto);

// The list `archivos` with every relative text entry joined under `carpeta`; absolute paths and
// entries that are not texts kept as they are. `archivos` unchanged when it is not a list or when
// there is no folder.
Json _completas(const std::optional<std::string>& carpeta, const Json& archivos);

// A loose-file map checked for an inspection and for a manifest: an object whose values are lists
// of texts. Throws std::invalid_argument with the user's text naming `opcion` otherwise.
void comprobar_sueltos(const Json& mapa, const std::string& opcion);

}  // namespace ruvo
