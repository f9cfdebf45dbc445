// A JSON value as the text of a map key (a path, a clip's points), for keys built of values.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace herramientas {

// One compact line in which a byte that is not UTF-8 keeps the writer's own escape, so values of
// any bytes give apart keys and never throw (the library's dump refuses such bytes).
std::string clave(const Json& valor);

}  // namespace herramientas
