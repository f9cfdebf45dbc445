/*
 * Turns a JSON value into key text through volcar with one fixed layout.
 */
#include "herramientas/clave.h"

namespace herramientas {

std::string clave(const Json& valor) {
  static const FormaJson forma{std::nullopt, std::make_pair(std::string(","), std::string(":")), false};
  return volcar(valor, forma);
}

}  // namespace herramientas
