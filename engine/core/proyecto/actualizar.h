// Read-modify-write of a shared project file by several processes. The lock is an exclusive
// flock on the target file itself (re-checked after locking to still be the file at that path,
// since every write replaces it by rename), or on its folder while the target does not exist
// yet. Between two updates of one target no third writer using these functions can slip in.
#pragma once

#include <filesystem>
#include <functional>

#include "herramientas/json.h"

namespace proyecto {

// Runs `obra` while holding the update lock of `ruta`. `obra` may read and replace the file.
void con_cerrojo(const std::filesystem::path& ruta, const std::function<void()>& obra);

// Under the lock of `ruta`: reads it (null when it does not exist), lets `cambiar` edit the value
// and writes the result atomically in form `forma`. A file that exists but cannot be read or is
// not JSON is never rewritten: the read error reaches the caller.
void actualizar_json(const std::filesystem::path& ruta, const std::function<void(herramientas::Json&)>& cambiar,
                     const herramientas::FormaJson& forma = herramientas::kFormaIndent2Utf8);

}  // namespace proyecto
