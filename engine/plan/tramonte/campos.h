// Fields of the builder's JSON records read with a default when absent or of another type.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace tramonte {

inline double num(const herramientas::Json& o, const char* k, double d) {
  const herramientas::Json& v = herramientas::miembro(o, k);
  return v.is_number() ? v.get<double>() : d;
}

inline std::string txt_de(const herramientas::Json& o, const char* k, const std::string& d) {
  const herramientas::Json& v = herramientas::miembro(o, k);
  return v.is_string() ? v.get<std::string>() : d;
}

}  // namespace tramonte
