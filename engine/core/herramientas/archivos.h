// Atomic file writes, pack references `ruta#desde-largo` and the sweep of stale partial files.
// Every JSON, XML and text file the engine writes goes through here: readers see the old file
// or the whole new one, never half.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"

namespace herramientas {

// Writes through `escribir` into `<ruta>.tmp`, flushes, fsyncs and renames over `ruta`.
// Two threads of this process never share one temporary (per-target lock); across
// processes the temporary is held under an exclusive flock. On failure the temporary is
// removed and the error rethrown; the target keeps its previous content.
void escribir_atomico(const std::filesystem::path& ruta, const std::function<void(std::ostream&)>& escribir);
void escribir_json(const std::filesystem::path& ruta, const Json& datos, const FormaJson& forma = kFormaLinea);
void escribir_texto(const std::filesystem::path& ruta, std::string_view texto);
// Copies `origen` into ".<name>.tmp" beside `destino`, then renames it over `destino`.
void copiar_atomico(const std::filesystem::path& origen, const std::filesystem::path& destino);

// Keeps a user's file that cannot be read beside it before a save replaces it: as `<name>.ilegible`,
// or `<name>.ilegible-2`, `-3`, ... when earlier copies stand there (each kept). The entry itself
// is moved, whatever it is (a FIFO, a link), so its bytes stay as they were. The copy's path;
// throws std::filesystem::filesystem_error.
std::filesystem::path guardar_ilegible(const std::filesystem::path& ruta);

struct RefPaquete {
  std::string ruta;
  std::optional<std::int64_t> desde;
  std::optional<std::int64_t> largo;
};
// Splits "ruta#desde-largo" at the last '#' followed by digits '-' digits at the very end.
RefPaquete partir_ref(std::string_view ref);
// The bytes of the slice, or of the whole file when the reference names no slice.
std::string leer_ref(std::string_view ref);

// Deletes partial files with no owner, older than an hour, or whose writer is gone.
void barrer_parciales(const std::vector<std::filesystem::path>& archivos);

}  // namespace herramientas
