// The module's technical log: debug lines (decoding failures) and warnings. Until a caller points
// them elsewhere, warnings go to standard error, and debug lines too when RUVO_DEBUG=1.
#pragma once

#include <functional>
#include <string>

#include "herramientas/registro.h"

namespace velandra {

using Nivel = herramientas::NivelRegistro;

void fijar_registro(std::function<void(Nivel, const std::string&)> destino);
void log_debug(const std::string& linea);
void log_aviso(const std::string& linea);

}  // namespace velandra
