/*
 * Sends debug and warning lines to one channel, built on first use and kept until exit.
 */
#include "velandra/registro.h"

namespace velandra {

namespace {

herramientas::CanalRegistro& canal() {
  static auto* c = new herramientas::CanalRegistro("velandra");
  return *c;
}

}  // namespace

void log_debug(const std::string& linea) { canal().debug(linea); }
void log_aviso(const std::string& linea) { canal().aviso(linea); }

}  // namespace velandra
