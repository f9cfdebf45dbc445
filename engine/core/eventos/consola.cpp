/*
 * Writes console lines under one process-wide mutex that is never destroyed, so threads still
 * running at exit can lock it.
 */
#include "eventos/consola.h"

#include <iostream>
#include <mutex>

namespace eventos {

namespace {

std::mutex& cerrojo_consola() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

void consola(std::string_view linea) {
  std::lock_guard lk(cerrojo_consola());
  std::cout << linea << '\n' << std::flush;
}

}  // namespace eventos
