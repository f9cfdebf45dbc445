/*
 * Connects the review sequences to the decision layer by wrapping four `rechazos` functions in the
 * callbacks of Rechazos, without adding logic of its own.
 */
#include "lurdeco/rotulos.h"

#include "rechazos/rechazos.h"

namespace lurdeco {

Rechazos rechazos_de_rotulos() {
  Rechazos r;
  r.carpeta = [](const Json& d) { return rechazos::carpeta(d); };
  r.grupo = [](const Json& d) { return rechazos::grupo(d); };
  r.orden = [](const Json& d) { return rechazos::orden(d); };
  r.frase = [](const Json& d, const std::string& idioma) { return rechazos::frase(d, idioma); };
  return r;
}

}  // namespace lurdeco
