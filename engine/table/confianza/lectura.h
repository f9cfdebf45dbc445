// The one way the report reads a member of a neighbour's record: a member of another type than
// the one expected counts as absent, and so does a number that is not finite.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "herramientas/json.h"
#include "herramientas/numerico.h"

namespace confianza::lectura {

using herramientas::Json;

inline const Json& vacio_objeto() {
  static const Json v = Json::object();
  return v;
}
inline const Json& vacio_lista() {
  static const Json v = Json::array();
  return v;
}

// The member when it is an object, else an empty object (also when `o` is no object).
inline const Json& obj(const Json& o, std::string_view k) {
  const Json& v = herramientas::miembro(o, k);
  return v.is_object() ? v : vacio_objeto();
}
// The member when it is a list, else an empty list.
inline const Json& lista(const Json& o, std::string_view k) {
  const Json& v = herramientas::miembro(o, k);
  return v.is_array() ? v : vacio_lista();
}
// The member when it is a text, else "".
inline std::string txt(const Json& o, std::string_view k) {
  const Json& v = herramientas::miembro(o, k);
  return v.is_string() ? v.get<std::string>() : std::string();
}
// The member when it is a finite number (no boolean), else nullopt.
inline std::optional<double> num(const Json& v) {
  const auto x = herramientas::numero(v);
  if (x && std::isfinite(*x)) return x;
  return std::nullopt;
}
inline std::optional<double> num(const Json& o, std::string_view k) { return num(herramientas::miembro(o, k)); }
// Whether the member is the boolean true.
inline bool verdad(const Json& o, std::string_view k) { return herramientas::es_verdad(herramientas::miembro(o, k)); }
// A count as it is written: an integer as it stands, a whole finite real as an integer, any other
// finite real as it stands; anything else 0.
inline Json cuenta(const Json& v) {
  if (v.is_number_integer()) return v;
  const auto x = num(v);
  if (!x) return 0;
  if (*x == std::floor(*x) && std::fabs(*x) < 9e15) return static_cast<long long>(*x);
  return *x;
}

// A finite `x` to the nearest whole number, a half to the even one, on its exact value.
inline long long redondo(double x) { return static_cast<long long>(herramientas::redondear(x)); }

}  // namespace confianza::lectura
