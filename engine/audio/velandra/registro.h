// The module's technical log, the channel "velandra": debug lines (decoding failures) and
// warnings. They go to the process's log sink (herramientas/registro.h): by default warnings to
// standard error, and debug lines too when RUVO_DEBUG=1.
#pragma once

#include <string>

#include "herramientas/registro.h"

namespace velandra {

using Nivel = herramientas::NivelRegistro;

void log_debug(const std::string& linea);
void log_aviso(const std::string& linea);

}  // namespace velandra
