// The stand-alone builder's command line: `tramonte [data_folder] <options>`, read into the
// build's options. Without a folder or style the ones beside the program's files are used.
#pragma once

#include <string>
#include <vector>

#include "tramonte/tramonte.h"

namespace tramonte {

// `args` without the program name. Throws herramientas::SalidaPedida with the usage error (code 2,
// usage and error on standard error) or after the help (code 0).
OpcionesArmado analizar_linea(const std::vector<std::string>& args);

}  // namespace tramonte
