// Many window profiles at once: the spans are measured in worker processes and every result lands
// in the engine process's profile table, where the later one-by-one `window_profile` calls find
// it. Results never depend on the order spans are measured in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/trabajadores.h"
#include "quibrano/medidas.h"
#include "quibrano/piscina.h"

namespace quibrano {

// The worker task that profiles one span and the measuring workers' initialiser.
inline constexpr const char* TAREA_PERFIL = "quibrano.perfil";
inline constexpr const char* INICIO_PERFIL = "quibrano.iniciar";

// A span and a profile as the bytes they travel in.
std::string codificar_tramo(const PedidoTramo& t);
PedidoTramo decodificar_tramo(const std::string& bytes);

// What a worker does for one span: `window_profile` of it (empty when it yields none).
Perfil _wp_worker(const PedidoTramo& t);

// The pool went quiet longer than the inactivity limit.
class PoolInactivo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using AlLlegar = std::function<void(const PedidoTramo&, const Perfil&)>;
using LimitePendientes = std::function<double(const std::vector<PedidoTramo>&)>;

// Sends every span to `ex` at once, in order, as task `tarea` (default: TAREA_PERFIL), and calls
// `al_llegar` on this thread for each one that finished, as it arrives. The wait limit is taken
// afresh from the spans still pending before every wait; past it, PoolInactivo
// "<n> tramo(s) sin terminar". A failed span or callback is thrown once every span that finished
// in the same wait is handled. Whatever is still pending when this returns or throws is dropped.
void _perfilar_en_pool(plataforma::Piscina& ex, const std::vector<PedidoTramo>& tramos, const LimitePendientes& limite,
                       const AlLlegar& al_llegar, const std::string& tarea = TAREA_PERFIL);

// Measures the requested spans that neither the profile table nor a stored curve serves, in
// `workers` processes (nullopt or 0: `config::trabajadores_video()`), and returns how many it
// delivered; 0 when fewer than 12 spans need it, fewer than 2 processes are given, or the pool was
// abandoned (what it delivered stays in the table; the caller measures the rest).
long long profile_many(const std::vector<PedidoTramo>& pedidos, std::optional<int> workers = std::nullopt);

}  // namespace quibrano
