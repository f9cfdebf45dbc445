/*
 * Turns step counts into one run-wide fraction and emits it with a time estimate. The shared run
 * state is read and changed under the channel's recursive lock, which stays held through the emit.
 */
#include "eventos/progreso.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "eventos/canal.h"
#include "eventos/interno.h"

namespace eventos {

std::optional<std::pair<long long, long long>> restante(double global_, double transcurrido,
                                                        std::optional<double> desde) {
  const double avance = global_ - desde.value_or(0.0);
  if (avance < 0.03 || transcurrido < 20.0) return std::nullopt;
  // At 0.5 done after 100 s, starting from 0, est is 100 s and the range is 85 to 125.
  const double est = transcurrido * (1.0 - global_) / avance;
  return std::make_pair(interno::redondear_entero(est * 0.85), interno::redondear_entero(est * 1.25));
}

void progreso(long long hecho, long long total, std::string_view unidad, double previo, double parcial) {
  if (!activo() || total == 0) return;
  std::lock_guard<std::recursive_mutex> hold(cerrojo());
  auto& c = interno::corrida();
  const double t = static_cast<double>(total);
  // With previo 0.4 and 5 of 10 done, this gives 0.4 + 0.6 * 0.5 = 0.7.
  const double fraccion = previo + (1.0 - previo) * std::min(t, static_cast<double>(hecho) + parcial) / t;
  c.global = std::max(c.global, std::min(1.0, c.base + c.peso * fraccion));
  if (!c.g0) c.g0 = c.global;
  const double momento = ahora();
  // A finished count skips the throttle, so the stage's last report is written; a throttled call
  // has still raised c.global.
  if (hecho < total && momento - c.ultimo_progreso < 0.5) return;
  c.ultimo_progreso = momento;

  Json campos = Json::object();
  campos["etapa"] = c.etapa ? Json(*c.etapa) : Json(nullptr);
  campos["hecho"] = hecho;
  campos["total"] = total;
  campos["unidad"] = std::string(unidad);
  campos["global"] = interno::redondear(c.global, 4);
  if (auto r = restante(c.global, momento - c.t0, c.g0)) {
    campos["restante_s"] = Json::array({r->first, r->second});
  } else {
    campos["restante_s"] = nullptr;
  }
  if (!c.detalle.empty()) campos["detalle"] = c.detalle;
  emitir("progreso", campos);
}

}  // namespace eventos
