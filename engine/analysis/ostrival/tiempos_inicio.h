// Recording start time of a clip on the camera's own clock: from the container's creation_time
// (read with ffprobe), a naive time read in an assumed zone, or the file's modification time less
// the clip's duration; with the source, the raw text, the notes and every tag of the probe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "herramientas/json.h"
#include "relojes/metadatos.h"

namespace ostrival {

inline constexpr const char* AVISO_SIN_ZONA = "naive creation_time (no TZ info) — using mtime; pass --assume-tz to fix";
inline constexpr const char* AVISO_ZONA_SUPUESTA = "naive datetime, assumed tz ";

// The tag map of a probe document and the path form ffmpeg receives: the clock module's.
using relojes::ruta_para_ffmpeg;
using relojes::tags_de;

// The recording-start record {timestamp, source, raw, warnings, tags} of `path`. `fallback_mtime`
// is the file's modification time (seconds); `assume_tz` the zone for creation times without an
// offset ("UTC" in any case or an IANA name). Never fails for a bad file, tool or zone (source
// "mtime"); a pause or cancel request passes through.
herramientas::Json _extract_recording_start_time(const std::filesystem::path& path, double fallback_mtime,
                                                 const std::optional<std::string>& assume_tz = std::nullopt);

// The same from the probe's standard output (nullopt: the probe could not be run).
herramientas::Json inicio_desde_sondeo(const std::optional<std::string>& salida, double fallback_mtime,
                                       const std::optional<std::string>& assume_tz = std::nullopt);

}  // namespace ostrival
