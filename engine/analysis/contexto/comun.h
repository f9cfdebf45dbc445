// Row readers shared by the context and camera-group operations (missing values as documented).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "herramientas/json.h"

namespace contexto::detalle {

using herramientas::Json;

inline const Json& campo(const Json& o, const char* clave) { return herramientas::miembro(o, clave); }

// The motion score of every scene of a row (0.0 for a scene without one).
inline void movimientos(const Json& fila, std::vector<double>& destino) {
  const Json& escenas = filas::Metraje(fila).escenas_guardadas();
  if (!escenas.is_array()) return;
  for (const auto& s : escenas) {
    const Json& m = campo(s, "motion_score");
    destino.push_back(m.is_number() ? m.get<double>() : 0.0);
  }
}

// Round half to even at `decimales` places, on the exact binary value.
using herramientas::redondear;

}  // namespace contexto::detalle
