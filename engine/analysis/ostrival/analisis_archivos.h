// The analysis run's own files in the output folder: every whole-file write (`_flush_json`), file
// stamps, the scene cache `escenas_cache.json`, the partial per-scene quality
// `calidad_parcial.json`, dated backups under `respaldo/`, and the save made when the run is
// paused or stopped (tables, scene cache, partial quality), after which the process ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/numerico.h"
#include "ostrival/analisis_estado.h"

namespace ostrival {

// Writes `data` atomically as JSON indented by 2 (non-ASCII escaped) and logs
// "  → Guardado: <name> (<n> entradas)". A failed write throws.
void _flush_json(const Json& data, const fs::path& path);

// {mtime (3 decimals), size}; the empty object when the file's status cannot be read (any error).
Json _sello(const fs::path& ruta);
// Seconds since the epoch of the file's modification time, with its fraction; none when the
// file's status cannot be read.
std::optional<double> _mtime(const fs::path& ruta);
// The same; throws
// std::filesystem::filesystem_error when it cannot be read.
double mtime_de(const fs::path& ruta);
// `x` rounded to `decimales` places the way a decimal print rounds it.
using herramientas::redondear;

// The cache map; empty (silently) when the file is missing or its content is empty/false, empty
// with the "ilegible" line when it cannot be read or is not an object.
Json _cache_escenas_leer(const fs::path& carpeta);
bool _cache_escenas_sirve(const Json& entrada, const fs::path& video);
// Whether a clip's metadata record is that of a read that failed (the clip could not be opened,
// or its scenes are the failure's fallback): its row and scenes are made again by the next run.
bool _lectura_fallida(const Json& meta);
// Writes the whole map (with its log line); an empty map or no folder writes and prints nothing.
void _cache_escenas_guardar(const fs::path& output_dir, const Json& cache);

// {(video, scene index): record} of the videos whose stored `m` is less than 1.0 s from the file's
// modification time; empty when the file is missing, unreadable or of another shape.
MapaCalidad _calidad_parcial_leer(const fs::path& output_dir);
// Writes a copy of the map, `m` null for a video that cannot be examined; an empty map writes
// nothing. Prints nothing; a failed write throws.
void _calidad_parcial_guardar(const fs::path& output_dir, const MapaCalidad& calidad);

// Copies footage_analysis.json, transcripts.json and escenas_cache.json into respaldo/ under dated
// names, keeping the newest RESPALDOS_A_GUARDAR of each. Returns the copies made.
std::vector<fs::path> respaldar_cache(const fs::path& output_dir);

// The output folder holds proyecto.json and no edit_plan.json.
bool hay_mesa(const fs::path& carpeta);

// Writes what the save record holds (under its lock): the analysis and transcripts tables when
// the analysis has rows, the scene cache, the partial quality; every write is tried even after
// one fails (each failure logged). Then prints the partial summary. Returns whether every write
// went through.
bool guardar_actual();
// What a paused or stopped run does before it ends (on an ordinary thread, after the run has
// unwound): saves, ends every worker process of the engine's pools and removes the curve
// temporaries. The job frame (or the stand-alone program) then ends the process with status 0.
void guardar_por_pausa() noexcept;

}  // namespace ostrival
