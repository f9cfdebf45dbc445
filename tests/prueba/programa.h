// The engine program the tests start: the one RUVO_BIN names, else the build's own bin/ruvo
// (RUVO_BINARY_DIR is compiled into every test).
#pragma once

#include <string>

#include "ajustes_base/ajustes.h"

namespace prueba {

inline std::string programa() {
  const char* e = config::ajuste("RUVO_BIN");
  return e && *e ? e : RUVO_BINARY_DIR "/bin/ruvo";
}

}  // namespace prueba
