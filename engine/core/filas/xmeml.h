// The editing order's XML (xmeml: sequences, clips, files): the element names that share their
// text with the rows' keys.
#pragma once

namespace filas::xmeml {

// Frames of a file or of a clip.
inline constexpr const char kDuracion[] = "duration";
// A clip's last frame in the sequence, −1 when it has none.
inline constexpr const char kFin[] = "end";
// A file's video track, under `media`.
inline constexpr const char kVideo[] = "video";

}  // namespace filas::xmeml
