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

double redondear(double x, int decimales) {
  if (!std::isfinite(x)) return x;
  // printf rounds the exact binary value, ties to even, like Python's round(x, n).
  char texto[512];
  std::snprintf(texto, sizeof texto, "%.*f", decimales, x);
  double r = std::strtod(texto, nullptr);
  return r == 0.0 ? std::copysign(0.0, x) : r;
}

long long redondear_entero(double x) { return static_cast<long long>(std::nearbyint(x)); }

}  // namespace eventos::interno
