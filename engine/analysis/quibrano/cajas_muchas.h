// Many person measurements at once: the instants a build will ask about are measured in worker
// processes before its per-clip decisions and land in the person box cache, where the later
// lookups find them. A measurement does not depend on the order instants are measured in, so the
// pass gives exactly what measuring them one by one gives; what it leaves is measured later.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/detector_nombre.h"
#include "plataforma/trabajadores.h"
#include "quibrano/encuadre.h"

namespace quibrano {

// The worker task that measures the persons at one instant.
inline constexpr const char* TAREA_CAJAS = "quibrano.cajas_personas";
inline constexpr int LOTE_CAJAS = 200;

// (video path, instant in seconds).
using PedidoCajas = std::pair<std::string, double>;

// A request and a measurement as the bytes they travel in.
std::string codificar_pedido_cajas(const PedidoCajas& p);
PedidoCajas decodificar_pedido_cajas(const std::string& bytes);
std::string codificar_cajas(const CajasPersonas& c);
CajasPersonas decodificar_cajas(const std::string& bytes);

// What a worker does for one request: `person_boxes_medir` of it with `detector`.
CajasPersonas _pb_worker(const PedidoCajas& p, const ostrival::ObtenerDetector& detector);
// Registers in the process's task registry the worker task TAREA_CAJAS, measuring with
// `detector` (the worker process's own), in a program whose passes start workers: before
// plataforma::modo_trabajador, or when the module that offers the task loads.
void registrar_tarea_cajas(const ostrival::ObtenerDetector& detector);

// A batch whose results were not all back within its time limit.
class LoteVencido : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The requests still to measure: instants rounded to 2 decimals, repeats dropped (first
// occurrence kept, in order), and neither in the cache nor answered by the clip's curve grid.
std::vector<PedidoCajas> _pb_faltantes(const std::vector<PedidoCajas>& pedidos);

// One batch on `ex`, one request per dispatch as task `tarea`; the measurements in batch order
// once all are back. Throws LoteVencido when some result is not back `limite_s` seconds after the
// batch was handed over, the worker's error of a failed request, or the pool's when it broke.
std::vector<CajasPersonas> _pb_pool(plataforma::Piscina& ex, const std::vector<PedidoCajas>& faltan, double limite_s,
                                    const std::string& tarea = TAREA_CAJAS);

// The live view's offer of a measured frame with its persons (one [x1, y1, x2, y2] per box,
// fractions of the upright frame to 4 decimals).
using OfertaPlano = std::function<void(const std::string& video_file, double t, const herramientas::Json& personas)>;

// How a pass runs (tests replace the worker task and the batch limit).
struct OpcionesCajasMuchas {
  std::optional<int> workers;  // nullopt or 0: config::trabajadores(1.0)
  int lote = LOTE_CAJAS;
  std::string tarea = TAREA_CAJAS;
  // Seconds for a batch of `items` on `n` processes; empty: limite_lote.
  std::function<double(long long items, int n)> limite;
  // Where each stored instant with persons is offered (personas_para_vista); empty: nowhere.
  OfertaPlano ofrecer;
};

// Measures the missing requests in worker processes, batch by batch, storing each batch in the
// person box cache when it is whole; returns how many instants it stored. 0 without a pool when
// RUVO_PERSONAS_PARALELO is "0", fewer than 2 processes or fewer than 8 requests to measure. A
// failed batch ends the pass ("paralelo abandonado en el lote <k>" line) keeping what was stored.
long long person_boxes_many(const std::vector<PedidoCajas>& pedidos, std::optional<int> workers = std::nullopt,
                            int lote = LOTE_CAJAS);
long long person_boxes_many(const std::vector<PedidoCajas>& pedidos, const OpcionesCajasMuchas& o);

// The pool of the pass in progress (none outside a pass).
plataforma::Piscina* _pb_ex();

// The payload of a measurement.
herramientas::Json personas_para_vista(const CajasPersonas& c);

}  // namespace quibrano
