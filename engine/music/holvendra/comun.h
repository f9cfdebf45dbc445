// Small helpers shared by the planner's files.
#pragma once

#include <string>

#include "herramientas/json.h"
#include "herramientas/numerico.h"

namespace holvendra {

inline double r3(double x) { return herramientas::redondear(x, 3); }

// `v`, the member `clave` of `o`, when it holds a number or a text of a number; a failure naming
// the member and showing `o` otherwise.
double numero_de(const herramientas::Json& v, const char* clave, const herramientas::Json& o);

}  // namespace holvendra
