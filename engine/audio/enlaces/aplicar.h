// The user's links shown to the rest of the engine as recorder records: each link becomes a clip
// measured on its own (`por` "usuario") in the record of its audio file, moved into the file's
// corrected copy like any other measurement, or in a record of its own that plays the file on
// disk. Nothing is written: the result lives as long as the caller keeps it.
#pragma once

#include <filesystem>

#include "herramientas/json.h"

namespace enlaces {

// The records `fichas` (the `archivos` map of velandra.json) with the valid links of project
// `d` added. With no valid link the answer is `fichas` itself; otherwise the new map is built in
// `guardado` and that is the answer. `fichas` is never changed; records no link touches are
// copied unchanged.
const herramientas::Json& con_enlaces(const herramientas::Json& fichas, const std::filesystem::path& d,
                                      herramientas::Json& guardado);

}  // namespace enlaces
