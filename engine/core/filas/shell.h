// The desktop shell's messages (the page's answers and the opener's arguments): the keys that
// share their text with the rows' keys.
#pragma once

namespace filas::shell {

// The files a drop found, in the answer to the page.
inline constexpr const char kArchivos[] = "archivos";
// The one path the opener is asked to reveal.
inline constexpr const char kRuta[] = "path";

}  // namespace filas::shell
