// A clip's timed segments (a transcript's segments, the heard events, the steady stretches and the
// highlights) and the transcripts' record of a file: the keys that share their text with the rows'
// keys.
#pragma once

namespace filas::segmentos {

// Bounds of a segment, in seconds of its file.
inline constexpr const char kInicio[] = "start";
inline constexpr const char kFin[] = "end";
// Why a highlight was chosen.
inline constexpr const char kMotivo[] = "reason";
// The transcribed file's name and path.
inline constexpr const char kNombre[] = "filename";
inline constexpr const char kRuta[] = "path";

}  // namespace filas::segmentos
