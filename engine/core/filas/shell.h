// The desktop shell's messages (the page's answers and the opener's arguments): the keys that
// share their text with the rows' keys.
#pragma once

#include <string>

namespace filas::shell {

// The files a drop found, in the answer to the page.
inline constexpr const char kArchivos[] = "archivos";
// The one path the opener is asked to reveal.
inline constexpr const char kRuta[] = "path";

// The path the opener is asked to reveal; "" when missing. Arguments that are not an object or a
// path that is not a text throw the JSON type error (as `value(kRuta, "")`).
template <class J>
std::string ruta_o_vacia(const J& args) {
  return args.value(kRuta, "");
}

}  // namespace filas::shell
