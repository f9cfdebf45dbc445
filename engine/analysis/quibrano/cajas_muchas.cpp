/*
 * Measures the persons at many instants in a pool of worker processes and stores the results in
 * the person box cache. Requests are first reduced to those without an answer, then sent in
 * batches; requests and results cross the process boundary as JSON text, so each encoder must
 * match its decoder. A batch is stored only after all its results are back. When a batch fails,
 * the pass stops and returns the count stored so far, leaving the rest to be measured serially by
 * the caller.
 */
#include "quibrano/cajas_muchas.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"
#include "config/video.h"
#include "eventos/emisores.h"
#include "eventos/progreso.h"
#include "herramientas/numerico.h"
#include "medios/rotaciones.h"
#include "plataforma/interrupcion.h"
#include "quibrano/avisos.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/perfil_muchos.h"
#include "quibrano/piscina.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {

namespace fs = std::filesystem;
using herramientas::Json;

std::string codificar_pedido_cajas(const PedidoCajas& p) { return herramientas::volcar(Json::array({p.first, p.second})); }

// A missing position or a wrong type throws instead of yielding a default request.
PedidoCajas decodificar_pedido_cajas(const std::string& bytes) {
  const Json j = herramientas::cargar(bytes);
  return {j.at(0).get<std::string>(), j.at(1).get<double>()};
}

// The layout is [[[x1, y1, x2, y2], ...], [alto, ancho]]. Height comes before width, and
// decodificar_cajas reads by position.
std::string codificar_cajas(const CajasPersonas& c) {
  Json cajas = Json::array();
  for (const auto& b : c.cajas) cajas.push_back(Json::array({b[0], b[1], b[2], b[3]}));
  return herramientas::volcar(Json::array({cajas, Json::array({c.alto, c.ancho})}));
}

CajasPersonas decodificar_cajas(const std::string& bytes) {
  const Json j = herramientas::cargar(bytes);
  CajasPersonas c;
  for (const Json& b : j.at(0)) c.cajas.push_back({b.at(0).get<double>(), b.at(1).get<double>(), b.at(2).get<double>(),
                                                   b.at(3).get<double>()});
  c.alto = j.at(1).at(0).get<double>();
  c.ancho = j.at(1).at(1).get<double>();
  return c;
}

CajasPersonas _pb_worker(const PedidoCajas& p, const ostrival::ObtenerDetector& detector) {
  return person_boxes_medir(p.first, p.second, detector);
}

// The lambda keeps its own copy of the detector getter, since it runs long after this call has
// returned.
void registrar_tarea_cajas(const ostrival::ObtenerDetector& detector) {
  plataforma::registrar_tarea(TAREA_CAJAS, [detector](const std::string& carga) {
    return codificar_cajas(_pb_worker(decodificar_pedido_cajas(carga), detector));
  });
}

namespace {

plataforma::Piscina* g_ex = nullptr;  // one pass at a time, on the caller's thread

// Gives the log line a readable name for the failure; a worker's error carries its own type name,
// and an unrecognised class is printed as "runtime_error".
std::string clase_de(const std::exception& e) {
  if (const auto* t = dynamic_cast<const plataforma::ErrorTarea*>(&e)) return t->tipo();
  if (dynamic_cast<const plataforma::TareaVencida*>(&e)) return "TareaVencida";
  if (dynamic_cast<const plataforma::PiscinaRota*>(&e)) return "PiscinaRota";
  if (dynamic_cast<const LoteVencido*>(&e)) return "LoteVencido";
  if (dynamic_cast<const std::system_error*>(&e)) return "system_error";
  return "runtime_error";
}

}  // namespace

plataforma::Piscina* _pb_ex() { return g_ex; }

// An x of 320 in a frame 1280 wide becomes 0.25. A measurement without a frame size divides by 1,
// which avoids dividing by zero.
Json personas_para_vista(const CajasPersonas& c) {
  Json r = Json::array();
  const double w = c.ancho > 0 ? c.ancho : 1.0, h = c.alto > 0 ? c.alto : 1.0;
  for (const auto& b : c.cajas)
    r.push_back(Json::array({herramientas::redondear(b[0] / w, 4), herramientas::redondear(b[1] / h, 4),
                             herramientas::redondear(b[2] / w, 4), herramientas::redondear(b[3] / h, 4)}));
  return r;
}

// Repeats are compared after rounding, so 1.001 and 1.004 s of one path are a single request at
// 1.0. The rounded instant is also the one returned.
std::vector<PedidoCajas> _pb_faltantes(const std::vector<PedidoCajas>& pedidos) {
  std::vector<PedidoCajas> r;
  std::set<PedidoCajas> vistos;
  for (const auto& [v, t] : pedidos) {
    const PedidoCajas p{v, instante_clave(t)};
    if (!vistos.insert(p).second) continue;
    if (_pb_buscar(wp_file_key(v), p.second)) continue;
    if (_pb_grilla(v, p.second)) continue;
    r.push_back(p);
  }
  return r;
}

std::vector<CajasPersonas> _pb_pool(plataforma::Piscina& ex, const std::vector<PedidoCajas>& faltan, double limite_s,
                                    const std::string& tarea) {
  using Reloj = std::chrono::steady_clock;
  const auto desde = Reloj::now();
  std::vector<plataforma::Piscina::Pedido> enviados;
  enviados.reserve(faltan.size());
  // The whole batch is queued before the first wait, so the workers run in parallel while the
  // results are collected in order.
  for (const auto& p : faltan) enviados.push_back(ex.enviar(tarea, codificar_pedido_cajas(p)));
  std::vector<CajasPersonas> r;
  r.reserve(faltan.size());
  for (auto& e : enviados) {
    // The limit covers the batch, not each request: with 60 s allowed and 45 gone, the next wait
    // gets 15. Once time is up the wait is 0, not negative.
    const double queda = limite_s - std::chrono::duration<double>(Reloj::now() - desde).count();
    try {
      r.push_back(decodificar_cajas(e.obtener(std::max(0.0, queda))));
    } catch (const plataforma::EsperaVencida&) {
      // Counts the results not yet collected: 150 taken out of 200 reports 50, though some of
      // those may have finished.
      throw LoteVencido(std::to_string(faltan.size() - r.size()) + " instante(s) sin terminar en " +
                        herramientas::fijo(limite_s, 0) + " s");
    }
  }
  return r;
}

long long person_boxes_many(const std::vector<PedidoCajas>& pedidos, std::optional<int> workers, int lote) {
  OpcionesCajasMuchas o;
  o.workers = workers;
  o.lote = lote;
  return person_boxes_many(pedidos, o);
}

long long person_boxes_many(const std::vector<PedidoCajas>& pedidos, const OpcionesCajasMuchas& o) {
  if (!config::interruptor("RUVO_PERSONAS_PARALELO")) return 0;
  const std::vector<PedidoCajas> faltan = _pb_faltantes(pedidos);
  const long long F = static_cast<long long>(faltan.size());
  const int n = o.workers && *o.workers != 0 ? *o.workers : config::trabajadores(1.0);
  if (n < 2 || F < 8) return 0;
  const long long D = static_cast<long long>(std::set<PedidoCajas>(pedidos.begin(), pedidos.end()).size());
  // The share of distinct requests that needed no measuring, passed on with the progress: 100
  // requests with 40 missing give 0.6.
  const double previo = 1.0 - static_cast<double>(F) / static_cast<double>(std::max<long long>(1, D));
  // A batch size of 0 would keep the loop below from advancing.
  const size_t lote = static_cast<size_t>(std::max(1, o.lote));

  long long hechos = 0;
  plataforma::OpcionesPiscina op;
  op.procesos = n;
  // Workers are separate processes and do not see this one's rotation table, so it is sent to them
  // at start.
  op.inicializador = plataforma::Inicializador{INICIO_PERFIL, codificar_rotaciones(medios::ROTATIONS())};
  // Declared outside the try so the handlers can reach it; it stays empty if the pool could not be
  // built.
  std::optional<plataforma::Piscina> pool;
  // Clears the shared pointer on every way out. Being declared after the pool, it is destroyed
  // first, so the pointer does not outlive what it points to.
  struct Suelta {
    ~Suelta() { g_ex = nullptr; }
  } suelta;
  // Batch number for the log, counted from 1; 0 there means the pool itself failed to start.
  size_t k = 0;
  try {
    pool.emplace(op);
    g_ex = &*pool;
    for (size_t desde = 0; desde < faltan.size(); desde += lote) {
      ++k;
      // The last batch may be shorter: 450 requests in batches of 200 go as 200, 200 and 50.
      const std::vector<PedidoCajas> tanda(faltan.begin() + static_cast<long>(desde),
                                           faltan.begin() + static_cast<long>(std::min(faltan.size(), desde + lote)));
      const long long items = static_cast<long long>(tanda.size());
      const double limite = o.limite ? o.limite(items, n) : limite_lote(items, n);
      const std::vector<CajasPersonas> medidas = _pb_pool(*pool, tanda, limite, o.tarea);
      for (size_t i = 0; i < tanda.size(); ++i) {
        const auto& [v, t] = tanda[i];
        // The instant was already rounded by _pb_faltantes, so it is stored under the value that
        // function looks up.
        pb_guardar(wp_file_key(v), t, medidas[i]);
        ++hechos;
        config::contar_apertura("personas");
        eventos::detalle(fs::path(v).filename().string());
        eventos::progreso(hechos, F, "fotogramas", previo);
        if (!medidas[i].cajas.empty() && o.ofrecer) o.ofrecer(v, t, personas_para_vista(medidas[i]));
      }
    }
  } catch (const plataforma::Interrupcion&) {
    // An interruption ends the workers and goes on to the caller, whereas the failures below are
    // swallowed so the work can continue serially.
    g_ex = nullptr;
    if (pool) pool->terminar();
    throw;
  } catch (const std::exception& e) {
    g_ex = nullptr;
    advertir(std::string("Detección de personas en paralelo abandonada (") + e.what() + ") — sigue en serie");
    std::cout << "  [Personas] paralelo abandonado en el lote " << k << " (" << clase_de(e) << ") — el resto va en serie"
              << std::endl;
    // A worker may still be inside a request that never returns: do not wait for it.
    if (pool) pool->terminar();
    // If the third batch of 200 times out, this returns 400, and those measurements stay in the
    // cache.
    return hechos;
  }
  g_ex = nullptr;
  pool->cerrar();
  return hechos;
}

}  // namespace quibrano
