// The running job's record (trabajo.json) and the stages' records: the keys that share their text
// with the rows' keys.
#pragma once

#include "herramientas/json.h"

namespace filas::trabajos {

// The job's state (`corriendo`, `pausado`, `interrumpido`…).
inline constexpr const char kEstado[] = "estado";

// The state as stored (null when missing or when the record is not an object).
inline const herramientas::Json& estado_guardado(const herramientas::Json& trabajo) {
  return herramientas::miembro(trabajo, kEstado);
}
// The state as stored, null when missing, where the record must be an object: one that is not
// throws the JSON type error (as `value(kEstado, nullptr)`).
inline herramientas::Json estado_en_objeto(const herramientas::Json& trabajo) {
  return trabajo.value(kEstado, herramientas::Json(nullptr));
}
// Stores the state as given (last when the record lacks one).
inline void fijar_estado(herramientas::Json& trabajo, const herramientas::Json& e) { trabajo[kEstado] = e; }

}  // namespace filas::trabajos
