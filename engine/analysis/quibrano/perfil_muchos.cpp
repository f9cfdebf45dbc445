/*
 * Measures many windows ahead of time in a pool of worker processes and puts the results in the
 * window cache. Requests cross to the workers as JSON text and profiles return the same way;
 * results are stored in the calling process as they arrive. The pool is an optional speed-up: when
 * it is not worth starting or breaks down, the function answers 0 and what is missing is left for
 * serial measuring.
 */
#include "quibrano/perfil_muchos.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <set>
#include <typeinfo>
#include <variant>

#include "config/video.h"
#include "eventos/emisores.h"
#include "eventos/progreso.h"
#include "herramientas/json.h"
#include "medios/rotaciones.h"
#include "plataforma/interrupcion.h"
#include "quibrano/avisos.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/perfil_ventana.h"

namespace quibrano {

namespace fs = std::filesystem;
using herramientas::Json;

// Writes [file, start, end]; the order must match what the decoder reads by position.
std::string codificar_tramo(const PedidoTramo& t) {
  return herramientas::volcar(Json::array({std::get<0>(t), std::get<1>(t), std::get<2>(t)}));
}

PedidoTramo decodificar_tramo(const std::string& bytes) {
  const Json j = herramientas::cargar(bytes);
  return {j.at(0).get<std::string>(), j.at(1).get<double>(), j.at(2).get<double>()};
}

// A missing profile becomes an empty object, since the reply has to be JSON text; the receiving
// side counts it but does not store it.
Perfil _wp_worker(const PedidoTramo& t) {
  const PerfilPtr p = window_profile(std::get<0>(t), std::get<1>(t), std::get<2>(t));
  return p ? *p : Perfil::object();
}

namespace {

// Registered during static initialization, before any task can be looked up by this name in the
// process.
plataforma::RegistroTarea g_tarea(TAREA_PERFIL, [](const std::string& carga) {
  return herramientas::volcar(_wp_worker(decodificar_tramo(carga)));
});

// Registers the start-up step, which decodes the rotation table that profile_many sends as text
// and hands it to the worker's initializer.
struct RegistroInicio {
  RegistroInicio() {
    plataforma::registrar_inicializador(INICIO_PERFIL, [](const std::string& argumento) {
      wp_worker_init(decodificar_rotaciones(argumento));
    });
  }
} g_inicio;

// The name of an error's kind for the abandon line.
std::string clase_de(const std::exception& e) {
  if (const auto* t = dynamic_cast<const plataforma::ErrorTarea*>(&e)) return t->tipo();
  if (dynamic_cast<const plataforma::TareaVencida*>(&e)) return "TareaVencida";
  if (dynamic_cast<const plataforma::PiscinaRota*>(&e)) return "PiscinaRota";
  if (dynamic_cast<const PoolInactivo*>(&e)) return "PoolInactivo";
  if (dynamic_cast<const std::system_error*>(&e)) return "system_error";
  return "runtime_error";
}

}  // namespace

// Sends all windows at once, then works in rounds: wait until something is ready, deliver all that
// arrived, drop it from the pending list. The time limit measures silence, not total run time,
// because the clock restarts after each round. A failed window does not stop its round; its error
// is thrown once the other arrivals are delivered.
void _perfilar_en_pool(plataforma::Piscina& ex, const std::vector<PedidoTramo>& tramos, const LimitePendientes& limite,
                       const AlLlegar& al_llegar, const std::string& tarea) {
  struct Envio {
    PedidoTramo tramo;
    plataforma::Piscina::Pedido pedido;
  };
  std::vector<Envio> pendientes;
  pendientes.reserve(tramos.size());
  for (const auto& t : tramos) pendientes.push_back({t, ex.enviar(tarea, codificar_tramo(t))});

  using Reloj = std::chrono::steady_clock;
  auto desde = Reloj::now();
  while (!pendientes.empty()) {
    std::vector<PedidoTramo> quedan;
    quedan.reserve(pendientes.size());
    for (const auto& e : pendientes) quedan.push_back(e.tramo);
    // Asked again each round, as the allowed silence may depend on the windows still pending.
    const double tope = limite(quedan);

    // Waiting on one pending task drives the pipes of all; then take every one that is ready.
    std::map<size_t, std::variant<std::string, std::exception_ptr>> llegados;
    // Files the outcome under the window's index. An expired wait files nothing, so the window
    // stays pending; a task's error is kept as its outcome; an interruption leaves at once.
    auto tomar = [&](size_t i, std::optional<double> espera) {
      try {
        llegados.emplace(i, espera ? pendientes[i].pedido.obtener(*espera) : pendientes[i].pedido.obtener());
      } catch (const plataforma::EsperaVencida&) {
      } catch (const plataforma::Interrupcion&) {
        throw;
      } catch (...) {
        llegados.emplace(i, std::current_exception());
      }
    };
    while (true) {
      // Ready results are collected before the time check, so finished work is not lost to an
      // expired limit.
      for (size_t i = 0; i < pendientes.size(); ++i)
        if (pendientes[i].pedido.listo()) tomar(i, std::nullopt);
      if (!llegados.empty()) break;
      const double pasado = std::chrono::duration<double>(Reloj::now() - desde).count();
      if (pasado >= tope) throw PoolInactivo(std::to_string(pendientes.size()) + " tramo(s) sin terminar");
      // Waits at most 0.05 s and never past the limit: with a limit of 10 s and 9.98 s gone, it
      // waits 0.02 s.
      tomar(0, std::min(0.05, tope - pasado));
      if (!llegados.empty()) break;
    }

    // Keeps the error of the lowest index, as the map runs in index order. An error thrown by the
    // callback counts the same as one from a worker.
    std::exception_ptr primero;
    for (auto& [i, r] : llegados) {
      try {
        if (auto* e = std::get_if<std::exception_ptr>(&r)) std::rethrow_exception(*e);
        al_llegar(pendientes[i].tramo, herramientas::cargar(std::get<std::string>(r)));
      } catch (const plataforma::Interrupcion&) {
        throw;
      } catch (...) {
        if (!primero) primero = std::current_exception();
      }
    }
    std::vector<Envio> resto;
    resto.reserve(pendientes.size());
    // Whatever has an outcome leaves the list, failures included, so no window is sent again.
    for (size_t i = 0; i < pendientes.size(); ++i)
      if (!llegados.count(i)) resto.push_back(std::move(pendientes[i]));
    pendientes = std::move(resto);
    desde = Reloj::now();
    if (primero) std::rethrow_exception(primero);
  }
}

// Returns the number of windows handled by the pool, or 0 when none were needed, the pool was not
// used or it was abandoned. After an abandoned run, profiles that had already arrived remain in
// the cache.
long long profile_many(const std::vector<PedidoTramo>& pedidos, std::optional<int> workers) {
  std::vector<PedidoTramo> distintos;
  {
    // Drops repeated requests but keeps the order of first appearance.
    std::set<PedidoTramo> vistos;
    for (const auto& t : pedidos)
      if (vistos.insert(t).second) distintos.push_back(t);
  }
  std::vector<PedidoTramo> faltan;
  for (const auto& t : distintos) {
    const auto& [v, a, b] = t;
    if (curva_v2(v)) continue;
    if (wp_cache_buscar(clave_ventana(v, a, b))) continue;
    faltan.push_back(t);
  }
  const int n = workers && *workers != 0 ? *workers : config::trabajadores_video();
  // Starting processes is skipped with fewer than two workers or fewer than 12 windows to measure.
  if (n < 2 || faltan.size() < 12) return 0;
  faltan = _orden_por_largo(faltan);

  const long long total = static_cast<long long>(faltan.size());
  // Share of the distinct windows that needs no measuring here: 40 distinct with 30 missing gives
  // 1 - 30/40 = 0.25, the starting point of the progress report.
  const double previo = 1.0 - static_cast<double>(total) / std::max<double>(1.0, static_cast<double>(distintos.size()));
  long long hechos = 0;
  auto al_llegar = [&](const PedidoTramo& t, const Perfil& prof) {
    const auto& [v, a, b] = t;
    if (prof.is_object() && !prof.empty())
      wp_cache_guardar(clave_ventana(v, a, b), std::make_shared<const Perfil>(prof), true);
    // Counted even for an empty profile, so the count can reach the total and the closing line is
    // printed.
    ++hechos;
    config::contar_apertura();
    eventos::detalle(fs::path(v).filename().string());
    eventos::progreso(hechos, total, "tramos", previo);
    if (hechos % 400 == 0 || hechos == total)
      std::cout << "  [Calidad] " << hechos << "/" << total << " tramos perfilados" << std::endl;
  };
  try {
    plataforma::OpcionesPiscina op;
    op.procesos = n;
    op.inicializador = plataforma::Inicializador{INICIO_PERFIL, codificar_rotaciones(medios::ROTATIONS())};
    plataforma::Piscina pool(op);
    _perfilar_en_pool(pool, faltan, [](const std::vector<PedidoTramo>& p) { return _limite_inactividad(p); }, al_llegar);
    pool.cerrar();
  } catch (const std::exception& e) {
    // Comes first so that a pause or cancel leaves the function instead of being reported as a
    // broken pool.
    plataforma::relanzar_interrupcion();
    advertir(std::string("Perfilado en paralelo no disponible (") + e.what() + ") — se sigue en serie");
    std::cout << "  [Calidad] paralelo abandonado (" << clase_de(e) << ") tras " << hechos << "/" << total
              << " — lo entregado queda en caché, el resto sigue en serie" << std::endl;
    return 0;
  }
  return total;
}

}  // namespace quibrano
