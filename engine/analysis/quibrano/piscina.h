// What the engine's measuring pools share: the initialiser every measuring worker runs first,
// the rotation table as the bytes it travels in, and the time limits of pool work.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "medios/rotaciones.h"

namespace quibrano {

// The rotation table as bytes and back (std::invalid_argument for bytes that are no table).
std::string codificar_rotaciones(const medios::Rotaciones& tabla);
medios::Rotaciones decodificar_rotaciones(const std::string& bytes);

// Run once in every measuring worker before its first task: 2 open readers at most, the
// caller's rotation table, and both curve modes off.
void wp_worker_init(const medios::Rotaciones& rotaciones);

// Seconds to wait for `items` units of work on `workers` processes before taking the batch as
// hung: max(piso, piso + items · costo / max(1, workers)).
double limite_lote(long long items, int workers, double costo_s = 5.0, double piso_s = 180.0);

// A window request: clip, start and end in seconds.
using PedidoTramo = std::tuple<std::string, double, double>;
// Longest first, equal lengths in their input order.
std::vector<PedidoTramo> _orden_por_largo(const std::vector<PedidoTramo>& tramos);
// piso + half the longest pending span (`pendientes` not empty).
double _limite_inactividad(const std::vector<PedidoTramo>& pendientes, double piso_s = 180.0);

}  // namespace quibrano
