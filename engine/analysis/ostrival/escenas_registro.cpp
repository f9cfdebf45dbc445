/*
 * Writes debug lines to standard error one at a time under a lock, so lines from several threads
 * do not mix.
 */
#include "ostrival/escenas_registro.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include "ajustes_base/ajustes.h"


namespace ostrival {

namespace {
std::mutex& cerrojo() {
  // Never freed, so logging still works during static destruction at exit.
  static auto* m = new std::mutex;
  return *m;
}
}  // namespace

void log_debug(const std::string& linea) {
  std::lock_guard lk(cerrojo());
  if (config::interruptor("RUVO_DEBUG")) std::cerr << linea << '\n' << std::flush;
}

void log_fallo(const std::exception& e) { log_debug(std::string("ostrival: ") + e.what()); }

}  // namespace ostrival
