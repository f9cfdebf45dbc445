// The user's links shown to the rest of the engine as recorder records: each link becomes a clip
// measured on its own (`por` "usuario") in the record of its audio file, moved into the file's
// corrected copy like any other measurement, or in a record of its own that plays the file on
// disk. Nothing is written: the result lives as long as the caller keeps it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace enlaces {

// Why no reader can use link `e` (a valid entry): an audio path that is not absolute names no
// file once the folder it was typed in is gone; none when it can be used. An audio on a disk not
// connected now is still a link (the host shows it offline until the disk is back).
std::optional<std::string> inutil(const herramientas::Json& e);

// The valid links of project `d` that the cut cannot use, each with its `motivo`.
herramientas::Json inutiles(const std::filesystem::path& d);

// The records `fichas` (the `archivos` map of velandra.json) with the usable links of project
// `d` added (a link `inutil` names is left out). With no such link the answer is `fichas` itself; otherwise the new map is built in
// `guardado` and that is the answer. `fichas` is never changed; records no link touches are
// copied unchanged.
const herramientas::Json& con_enlaces(const herramientas::Json& fichas, const std::filesystem::path& d,
                                      herramientas::Json& guardado);

}  // namespace enlaces
