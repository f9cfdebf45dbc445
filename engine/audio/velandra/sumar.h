// Folding into a writer's in-memory records what another writer stored in velandra.json meanwhile
// (per-clip measurements missing here, a background placement where here there is a failure, the
// corrected copy missing here; what was measured here wins), and a measurement made on a stretch
// of a recorder file carried to seconds of the whole file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "herramientas/json.h"

namespace velandra {

using herramientas::Json;

enum class Suma {
  sumado,       // the stored file is of the caller's measurement: merged (possibly nothing new)
  sin_archivo,  // no readable stored file: nothing to fold in, the caller's save loses nothing
  otra_medida,  // the stored file is now of another measurement (version or audio folder): the
                // caller must not save its records over it
};

// Re-reads velandra.json of `carpeta_datos` under its update lock and folds it into `fichas`
// when the stored `version` equals `version` (null: the caller read none) and, when
// `carpeta_audio` is given, the stored `carpeta_audio` equals it. Paths only the stored file has
// are not added. Never throws for a missing, unreadable or malformed file. The caller holds
// con_cerrojo_resultados around this call and its save, so nothing is written in between.
Suma sumar_lo_escrito(const std::filesystem::path& carpeta_datos, Json& fichas, const Json& version,
                      const std::optional<Json>& carpeta_audio = std::nullopt);

// The merge and the caller's save in one hold of the update lock: `guardar` runs unless the
// stored file is now of another measurement, which is logged and skipped. True when it saved.
bool sumar_y_guardar(const std::filesystem::path& carpeta_datos, Json& fichas, const Json& version,
                     const std::optional<Json>& carpeta_audio, const std::function<void()>& guardar);

// A copy of the per-clip measurement `r` (made on audio read from `base` seconds into the file)
// with `pos_s` and the positions of its `tramos` counted from the file's start (6 decimals).
// Throws std::invalid_argument for a stretch that is not a triple [desde, hasta, pos_s].
Json a_absoluto(const Json& r, double base);

}  // namespace velandra
