// Small helpers shared by the planner's files.
#pragma once

#include <string>

#include "herramientas/json.h"
#include "herramientas/numerico.h"

namespace holvendra {

inline double r3(double x) { return herramientas::redondear(x, 3); }

// A field holding a number or a text of a number; a failure naming the field otherwise.
double numero_de(const herramientas::Json& o, const char* clave);

}  // namespace holvendra
