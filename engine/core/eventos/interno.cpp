/*
 * Creates the shared run state on first use and resets its fractions, current stage and plans,
 * leaving the detail text and timing record alone.
 */
#include "eventos/interno.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace eventos::interno {

Corrida& corrida() {
  static auto* c = new Corrida;
  return *c;
}

void reiniciar_corrida() {
  auto& c = corrida();
  c.global = c.base = c.peso = 0.0;
  c.g0.reset();
  c.etapa.reset();
  c.activas.clear();
  c.ultimo_progreso = 0.0;
}

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
long long redondear_entero(double x) { return static_cast<long long>(std::nearbyint(x)); }

}  // namespace eventos::interno
