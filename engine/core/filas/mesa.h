// The table document mesa.json and the decisions on its rows: the keys that share their text with
// the rows' keys.
#pragma once

namespace filas::mesa {

// The table's files.
inline constexpr const char kArchivos[] = "archivos";
// A row's, a pin's or a decision's state.
inline constexpr const char kEstado[] = "estado";

}  // namespace filas::mesa
