// The results file velandra.json of a project's data folder: its save (under the file's update
// lock, atomically, leaving the replaced content as a dated backup in `respaldo/`), its tolerant
// readers, the history over those backups (the newest one, the comparison of two measurements)
// and the reuse of a stored measurement when the audio folder has not changed. The records map
// (`fichas`) is a JSON object path → record, in stored order.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

// Runs `obra` holding the update lock of `<carpeta_datos>/velandra.json` (creating the folder
// when missing). A writer that reads the stored records, merges its own and saves takes it around
// the whole sequence; guardar_velandra inside `obra` does not lock again. Not for other threads
// of the same process at once: each takes its own turn.
void con_cerrojo_resultados(const fs::path& carpeta_datos, const std::function<void()>& obra);

// Writes `{version, carpeta_audio, [parcial: true], archivos: fichas}` to velandra.json (2-space
// indent, UTF-8, no final line end). An existing file is first kept as
// `respaldo/velandra.<%Y%m%d-%H%M%S>.json` (local time), and only the newest RESPALDOS_AUDIO dated
// backups stay; a failed backup is a warning and the save goes on. `carpeta_audio` empty or
// absent is stored as null. Errors of the write itself reach the caller; the previous file is
// then intact. The backup's stamp is `reloj`'s time (empty: the system clock). Returns the path
// written.
using RelojRespaldos = std::function<std::chrono::system_clock::time_point()>;
fs::path guardar_velandra(const fs::path& carpeta_datos, const Json& fichas,
                          const std::optional<std::string>& carpeta_audio = std::nullopt,
                          int version = VERSION_RESULTADOS, bool parcial = false, const RelojRespaldos& reloj = {});

// The stored records, or {} when there is no file (silently), it cannot be read (warning
// "velandra.json ilegible: …") or its version is not one of LEIBLES. `parcial` is not looked at.
Json leer_velandra(const fs::path& carpeta_datos);
// The stored `version` as a whole number (missing or empty: 0; a fraction is cut, digits in a
// text are read); VERSION_RESULTADOS when it cannot be known.
int version_medida(const fs::path& carpeta_datos);
// The stored `carpeta_audio` as stored; null when it cannot be known.
Json carpeta_medida(const fs::path& carpeta_datos);

// The record's sync state, "-" when it has none.
std::string _estado_sincronia(const Json& ficha);
// {mejoraron, empeoraron, iguales, nuevos, perdidos} between two measurements: triples
// [path, state before, state now] of the files whose sync level rose or fell, paths ascending.
Json comparar_mediciones(const Json& antes, const Json& ahora);
// The records of the newest backup in `respaldo/` (by the stamp in its name, a detached file
// included); {} when there is none or it cannot be read.
Json ultimo_respaldo(const fs::path& carpeta_datos);

// The audio folder's inventory (the run's listing of its chosen files).
using Inventario = std::function<std::vector<fs::path>(const fs::path&)>;
// The stored records when still valid for `carpeta_audio` (a finished measurement of version 4
// or 5 of that same folder text, every record classified, no clip pending, no version-4 record
// placed by position, exactly the folder's audio files today by `inventario`); otherwise {}.
Json ya_medido(const fs::path& carpeta_datos, const std::optional<std::string>& carpeta_audio,
               const Inventario& inventario);

}  // namespace velandra
