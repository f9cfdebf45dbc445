// The running job's record (trabajo.json) and the stages' records: the keys that share their text
// with the rows' keys.
#pragma once

namespace filas::trabajos {

// The job's state (`corriendo`, `pausado`, `interrumpido`…).
inline constexpr const char kEstado[] = "estado";

}  // namespace filas::trabajos
