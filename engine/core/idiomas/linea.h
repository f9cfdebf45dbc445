// The catalogue's own command line, for the interface panel: `--catalogo` prints the shown list,
// `--interpretar TEXTO` the codes, names and unrecognised parts of a typed list; one JSON line each.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace idiomas {

// `args` without the program name. Returns the exit status.
int linea_idiomas(const std::vector<std::string>& args, std::ostream& salida, std::ostream& error);

}  // namespace idiomas
