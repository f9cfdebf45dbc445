// The engine's tuning tables (config's sampling, taste and video tables): the keys that share their
// text with the rows' keys.
#pragma once

namespace filas::tablas {

// Frames per second a table samples at.
inline constexpr const char kFps[] = "fps";
// A file a table names.
inline constexpr const char kRuta[] = "path";

}  // namespace filas::tablas
