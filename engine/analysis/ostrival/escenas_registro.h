// Debug lines of the scene and quality measures (the module's technical log): standard error when
// RUVO_DEBUG=1. Console lines of these measures go through `tprint` (analisis_estado.h).
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace ostrival {

// One debug line.
void log_debug(const std::string& linea);
// "ostrival: <failure>" for a caught failure.
void log_fallo(const std::exception& e);

}  // namespace ostrival
