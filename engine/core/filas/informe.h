// The confidence report's record (its rows) and its texts: the keys that share their text with the
// rows' keys.
#pragma once

namespace filas::informe {

// A row's state (`ok`, `atento`, `neutro`), and the texts' group that names the states.
inline constexpr const char kEstado[] = "estado";

}  // namespace filas::informe
