// The engine program the tests start: the one RUVO_BIN names, else the build's own bin/ruvo
// (RUVO_BINARY_DIR is compiled into every test); and whether the build runs under the address
// sanitizer.
#pragma once

#include <string>

#include "ajustes_base/ajustes.h"

namespace prueba {

inline std::string programa() {
  const char* e = config::ajuste("RUVO_BIN");
  return e && *e ? e : RUVO_BINARY_DIR "/bin/ruvo";
}

// Whether this build (the whole tree is built alike) runs under the address sanitizer: its shadow
// memory reserves terabytes of address space and its own bookkeeping adds to every process's
// resident memory, so a bound on either (`prlimit --as`, a peak of megabytes) measures the
// sanitizer, not the engine. Checks of such bounds step aside there, saying so.
constexpr bool bajo_sanitizador() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

inline constexpr const char* kPorElSanitizador =
    "el sanitizador de direcciones reserva su propia memoria: un tope de memoria mide la suya, no la del motor";

}  // namespace prueba
