// Run state of the event contract shared by its files (not for other modules). Every field is
// guarded by cerrojo(); the one instance lives for the whole process and is never destroyed, so
// background threads may still touch it while the process exits.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eventos/etapas.h"
#include "herramientas/numerico.h"

namespace eventos::interno {

struct Corrida {
  // Reset by activar.
  double t0 = 0.0;
  double global = 0.0;
  double base = 0.0;
  double peso = 0.0;
  std::optional<double> g0;
  std::optional<std::string> etapa;
  std::vector<std::pair<std::string, std::vector<Etapa>>> activas;  // command -> plan
  double ultimo_progreso = 0.0;

  // Kept across activations.
  std::string detalle;
  std::vector<std::pair<std::string, std::vector<std::string>>> sin;  // command -> left out

  // Run timing record.
  double t_cfg = 0.0;
  std::vector<std::pair<std::string, double>> tramos;
  std::vector<std::pair<std::string, double>> fondo;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, double>>>> partes;
};

Corrida& corrida();

// Called by activar, under no lock, before other threads run.
void reiniciar_corrida();
void reiniciar_pedido();

// Round half to even at `decimales` places, on the exact binary value.
using herramientas::redondear;
// Round to a whole number, half to even.
long long redondear_entero(double x);

}  // namespace eventos::interno
