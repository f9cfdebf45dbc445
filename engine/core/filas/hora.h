// The clock reading of a file (a clip's metadata hour, a placeable recording as the table carries
// it) and the check of the cameras' clocks: the keys that share their text with the rows' keys.
#pragma once

namespace filas::hora {

// Epoch seconds of the file's second 0, or null.
inline constexpr const char kEpoca[] = "epoch";
// Why the clocks are or are not trusted, and the seconds one camera's clock spans.
inline constexpr const char kMotivo[] = "reason";
inline constexpr const char kDuracion[] = "duration";

}  // namespace filas::hora
