#include "ruvo/marco.h"

#include <poll.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <system_error>
#include <thread>

#include "ajustes_base/ajustes.h"
#include "config/vigia.h"
#include "eventos/canal.h"
#include "eventos/catalogo.h"
#include "eventos/emisores.h"
#include "eventos/errores.h"
#include "eventos/etapas.h"
#include "eventos/latido.h"
#include "eventos/senal.h"
#include "eventos/vista.h"
#include "filas/trabajos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"
#include "plataforma/sistema.h"
#include "plataforma/soltar.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "proyecto/bloqueo.h"
#include "proyecto/comun.h"
#include "proyecto/discos.h"
#include "proyecto/manifiesto.h"
#include "ruvo/a_mitad.h"
#include "ruvo/arranque.h"
#include "ruvo/registro.h"
#include "ruvo/tiempos_etapas.h"
#include "ruvo/traza.h"

namespace ruvo {

using herramientas::Json;

namespace {

// `sin_vuelta`: the work passed its point of no return (_sin_vuelta) and runs on to its end.
enum class Fase { preparando, corriendo, sin_vuelta, hecho };

// What one frame keeps while it runs. Never destroyed: the hooks of the event channel, the
// heartbeat and the watcher thread may use it until the process ends.
struct Marco {
  std::string comando;
  fs::path dir;
  bool rapido = false;
  Json p;
  double piso = 0.0;
  double t_cfg = 0.0;
  std::unique_ptr<proyecto::Bloqueo> bloqueo;
  std::unique_ptr<config::VigiaMemoria> vigia;
  std::atomic<Fase> fase{Fase::preparando};
  // Held by whoever ends the job; the end by signal never lets it go (the process ends there).
  std::mutex fin;
  // The main thread's waits past the point of no return; kept until the process ends.
  std::optional<plataforma::SinInterrupcion> sin_vuelta;
};

// The frame of the running job, for _sin_vuelta.
std::atomic<Marco*> marco_actual{nullptr};

// A request that still ends the job: one pending before the work passed its point of no return.
bool pedido_en_curso(const Marco* m) {
  return plataforma::interrupcion_pendiente() && m->fase.load() != Fase::sin_vuelta;
}

Json trabajo_de(const Json& p) {
  if (p.is_object() && p.contains("trabajo") && p["trabajo"].is_object()) return p["trabajo"];
  return Json::object();
}

std::string texto_de(const Json& t, const char* clave) {
  return t.contains(clave) && t[clave].is_string() ? t[clave].get<std::string>() : std::string();
}

double libre_gb_de(const fs::path& dir) {
  struct statvfs v {};
  if (::statvfs(dir.c_str(), &v) != 0) {
    throw fs::filesystem_error("no se pudo leer el espacio libre", dir, std::error_code(errno, std::generic_category()));
  }
  return static_cast<double>(v.f_bavail) * static_cast<double>(v.f_frsize) / 1073741824.0;
}

void marcar_error_sin_tapar(const Marco& m, std::optional<double> avance, const Json& error) {
  try {
    proyecto::marcar_trabajo(m.dir, m.comando, "error", avance, error, m.rapido);
  } catch (...) {
    registrar_fallo("no se pudo marcar el error en el proyecto", std::current_exception());
  }
}

// Missing camera folders and the room on the project disk; a refusal is saved in the job record
// unless a live job of another engine owns that record.
void comprobar_antes(const Marco& m) {
  try {
    const auto faltan = proyecto::faltantes(m.p);
    if (!faltan.empty()) {
      Json datos = {{"carpetas", faltan}};
      const Json discos = _volumen(faltan);
      for (const auto& [k, v] : discos.items()) datos[k] = v;
      throw eventos::ErrorMotor("disco_desconectado", datos);
    }
    const double libre = libre_gb_de(m.dir);
    const double gb = proyecto::espacio_necesario_gb(m.dir, m.p, servicios_del_proyecto(), m.comando == "analizar");
    if (libre < gb) throw eventos::ErrorMotor("sin_espacio", proyecto::datos_espacio(m.dir, gb));
  } catch (const eventos::ErrorMotor&) {
    const Json t = trabajo_de(m.p);
    const bool otro_vivo = texto_de(t, filas::trabajos::kEstado) == "corriendo" &&
                           proyecto::vivo(t.value("pid", Json()), t.value("inicio", Json()));
    if (!otro_vivo) marcar_error_sin_tapar(m, std::nullopt, _error_guardado(std::current_exception(), std::nullopt));
    throw;
  }
}

// The application starts the engine with a pipe on stdin: the engine then leads a group of its
// own, so ending the group ends everything the job started. From a terminal it keeps its group.
void encabezar_grupo() {
  if (plataforma::windows() || ::isatty(0) || ::getpgrp() == ::getpid()) return;
  if (::setpgid(0, 0) != 0) std::cerr << "no se pudo crear el grupo de procesos: " << std::strerror(errno) << std::endl;
}

double piso_de(const Json& p, const std::string& comando) {
  const Json t = trabajo_de(p);
  if (texto_de(t, "comando") != comando || texto_de(t, filas::trabajos::kEstado) != "pausado") return 0.0;
  return t.contains("global") && t["global"].is_number() ? t["global"].get<double>() : 0.0;
}

// The end by signal; the caller holds m->fin. Never returns: the engine exits with the status
// of an interruption, its group already closed.
[[noreturn]] void fin_del_trabajo(Marco* m) {
  m->fase = Fase::hecho;
  plataforma::SinInterrupcion sin_interrupcion;
  try {
    eventos::fin_por_senal();
  } catch (...) {
    registrar_fallo("fallo al terminar el trabajo por pedido", std::current_exception());
  }
  _terminar_propios();
  vaciar_registro();
  std::fflush(nullptr);
  std::_Exit(SALIDA_INTERRUMPIDA);
}

[[noreturn]] void terminar_desde_principal(Marco* m) {
  m->fin.lock();
  fin_del_trabajo(m);
}

// The work is over (done or failed): from now on a request is the entry's.
void cerrar(Marco* m) {
  std::lock_guard<std::mutex> g(m->fin);
  m->fase = Fase::hecho;
}

// Ends the job when a request is pending and the main thread does not take it within the grace
// period (a work that never looks at requests). While the work is past its point of no return
// the request waits for the work to come back from it.
void centinela(Marco* m) {
  using reloj = std::chrono::steady_clock;
  for (;;) {
    pollfd f{plataforma::fd_interrupcion(), POLLIN, 0};
    ::poll(&f, 1, 250);
    if (m->fase == Fase::hecho) return;
    if (m->fase != Fase::corriendo || !plataforma::interrupcion_pendiente()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a pending request keeps the pipe readable
      continue;
    }
    const auto hasta = reloj::now() + std::chrono::duration<double>(GRACIA_PAUSA_S);
    while (reloj::now() < hasta && m->fase == Fase::corriendo)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (m->fase != Fase::corriendo || !m->fin.try_lock()) continue;
    if (m->fase != Fase::corriendo) {
      m->fin.unlock();
      continue;
    }
    fin_del_trabajo(m);
  }
}

void instalar_ganchos(Marco* m) {
  eventos::al_terminar([m](const std::string& estado) {
    std::exception_ptr primero;
    try {
      proyecto::marcar_trabajo(m->dir, m->comando, estado, eventos::global(), nullptr, m->rapido);
    } catch (...) {
      primero = std::current_exception();
    }
    try {
      m->bloqueo->liberar();
    } catch (...) {
      if (!primero) primero = std::current_exception();
    }
    _guardar_tiempos(m->dir, m->comando, estado, m->t_cfg, m->p, m->rapido);
    vaciar_registro();
    if (primero) std::rethrow_exception(primero);
  });
  eventos::al_salir([m] {
    if (m->vigia) m->vigia->soltar();
    _cerrar_grupo();
  });
  eventos::al_latir([m] { m->bloqueo->avance(eventos::global()); });
}

void preparar(Marco* m, const std::vector<std::string>& sin) {
  using plataforma::comprobar_interrupcion;
  _no_dormir();
  comprobar_interrupcion();
  eventos::configurar(m->comando, sin, m->piso);
  m->t_cfg = eventos::ahora();
  comprobar_interrupcion();
  if (config::interruptor("RUVO_VISTA")) eventos::preparar_vista(m->dir / "vista");
  comprobar_interrupcion();
  eventos::iniciar_latido();
  comprobar_interrupcion();
  m->vigia = config::vigilar_memoria([](bool parados) { eventos::aviso(parados ? "memoria_pausa" : "memoria_sigue"); });
  comprobar_interrupcion();
  instalar_ganchos(m);
  comprobar_interrupcion();
}

// A pause or cancellation during the set-up: the state the user asked for, with the progress.
void recordar_pedido(const Marco& m) {
  const auto pedido = eventos::pedido();
  if (!pedido || pedido->empty()) return;
  plataforma::SinInterrupcion sin_interrupcion;
  const double g = eventos::global();
  try {
    proyecto::marcar_trabajo(m.dir, m.comando, *pedido, g != 0.0 ? g : m.piso, nullptr, m.rapido);
  } catch (...) {
    registrar_fallo("no se pudo marcar el pedido en el proyecto", std::current_exception());
  }
}

// Step after a failed work: timing file, translation, record; then the failure goes on.
[[noreturn]] void fallo_del_trabajo(Marco* m, std::exception_ptr e) {
  std::optional<eventos::ErrorMotor> traducido;
  {
    plataforma::SinInterrupcion sin_interrupcion;
    _guardar_tiempos(m->dir, m->comando, "error", m->t_cfg, m->p, m->rapido);
    traducido = _a_mitad(e, m->dir, m->p, true, m->comando == "analizar");
    if (traducido) registrar_fallo("el trabajo " + m->comando + " falló (" + traducido->codigo() + ")", e);
    marcar_error_sin_tapar(*m, eventos::global(), _error_guardado(e, traducido));
  }
  if (traducido) {
    try {
      std::rethrow_exception(e);
    } catch (...) {
      std::throw_with_nested(*traducido);
    }
  }
  std::rethrow_exception(e);
}

// Releases the project lock on every way out of its scope.
struct Suelta {
  proyecto::Bloqueo* b;
  ~Suelta() {
    try {
      b->liberar();
    } catch (...) {
    }
  }
};

const std::regex& patron_vista() {
  static const std::regex r(R"((\._)?(vista|hoja|mosaico)-[0-9]+\.jpg)");
  return r;
}

}  // namespace

eventos::ErrorMotor error_de_modelos(const herramientas::ModelosFallidos& m) {
  Json datos = m.datos.is_object() ? m.datos : Json::object();
  datos["detalle"] = m.mensaje.starts_with("ERROR: ") ? m.mensaje.substr(7) : m.mensaje;
  return eventos::ErrorMotor("falta_modelo", std::move(datos));
}

Json _error_guardado(std::exception_ptr e, const std::optional<eventos::ErrorMotor>& traducido) {
  std::optional<eventos::ErrorMotor> x = traducido;
  if (!x) {
    try {
      std::rethrow_exception(e);
    } catch (const eventos::ErrorMotor& m) {
      x = m;
    } catch (const herramientas::ModelosFallidos& m) {
      x = error_de_modelos(m);
    } catch (...) {
      x = _por_causa(e, std::nullopt);
    }
  }
  std::string codigo = "interno";
  Json datos = Json::object();
  if (x && eventos::en_catalogo(x->codigo())) {
    codigo = x->codigo();
    datos = x->datos();
  }
  Json r = Json::object();
  r["codigo"] = codigo;
  r["mensaje"] = eventos::mensaje(codigo, datos).json();
  r["accion"] = eventos::entrada_o_interno(codigo).accion.json();
  for (const char* k : {"mitad", "del_proyecto"}) {
    if (datos.contains(k)) r[k] = datos[k];
  }
  return r;
}

void _borrar_vista(const fs::path& dir) {
  for (const char* nombre : {"vista", ".vista"}) {
    const fs::path carpeta = dir / nombre;
    std::error_code ec;
    std::vector<fs::path> fotos;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (std::regex_match(n, patron_vista())) fotos.push_back(it->path());
    }
    if (ec) continue;
    bool bien = true;
    for (const auto& f : fotos) {
      if (::unlink(f.c_str()) != 0 && errno != ENOENT) {
        bien = false;
        break;
      }
    }
    if (bien) ::rmdir(carpeta.c_str());  // a folder that keeps other files stays
  }
}

void _no_dormir() {
  try {
    plataforma::OpcionesProceso o;
    o.capturar_salida = true;
    o.error_a_salida = true;
    auto p = plataforma::Proceso::lanzar(
        {"systemd-inhibit", "--what=idle:sleep", "--who=ruvo", "--why=trabajo en curso", "--mode=block", "tail",
         "--pid=" + std::to_string(::getpid()), "-f", "/dev/null"},
        o);
    plataforma::soltar(std::move(p));
  } catch (const std::system_error&) {
    // no sleep prevention on this system
  }
}

void _terminar_propios() noexcept {
  plataforma::matar_todos_los_trabajadores();
  try {
    for (pid_t d : plataforma::descendientes(::getpid())) ::kill(d, SIGKILL);
  } catch (...) {
  }
}

void _cerrar_grupo() {
  if (plataforma::windows()) return;
  if (::getpgrp() == ::getpid()) plataforma::matar_resto_del_grupo();
}

void _sin_vuelta() {
  Marco* m = marco_actual.load();
  if (!m) return plataforma::comprobar_interrupcion();
  // The watcher that ends the job holds this lock for good: it either ends the job first or
  // finds the work past this point.
  std::lock_guard<std::mutex> g(m->fin);
  plataforma::comprobar_interrupcion();
  if (m->fase.load() != Fase::corriendo) return;
  m->sin_vuelta.emplace();
  m->fase = Fase::sin_vuelta;
}

void _de_vuelta() {
  Marco* m = marco_actual.load();
  if (!m) return plataforma::comprobar_interrupcion();
  {
    std::lock_guard<std::mutex> g(m->fin);
    if (m->fase.load() != Fase::sin_vuelta) return;
    m->sin_vuelta.reset();
    m->fase = Fase::corriendo;
  }
  plataforma::comprobar_interrupcion();
}

void _correr_largo(const std::string& comando, const fs::path& dir, const Trabajo& funcion,
                   const std::vector<std::string>& sin, bool rapido) {
  // Freed if the job ends before its threads start; from then on it lives as long as the process.
  auto propio = std::make_unique<Marco>();
  auto* m = propio.get();
  m->comando = comando;
  m->dir = dir;
  m->rapido = rapido;
  m->p = proyecto::leer(dir);
  comprobar_antes(*m);
  encabezar_grupo();
  m->piso = piso_de(m->p, comando);

  m->bloqueo = std::make_unique<proyecto::Bloqueo>(dir);
  m->bloqueo->entrar();
  Suelta suelta{m->bloqueo.get()};
  propio.release();

  try {
    preparar(m, sin);
  } catch (const plataforma::Interrupcion&) {
    recordar_pedido(*m);
    throw;
  }

  m->fase = Fase::corriendo;
  std::thread(centinela, m).detach();
  double t0 = 0.0;
  try {
    proyecto::marcar_trabajo(dir, comando, "corriendo", std::nullopt, nullptr, rapido);
    t0 = eventos::ahora();
  } catch (...) {
    if (plataforma::interrupcion_pendiente()) terminar_desde_principal(m);
    cerrar(m);
    throw;
  }
  marco_actual = m;
  try {
    funcion();
  } catch (...) {
    if (pedido_en_curso(m)) terminar_desde_principal(m);
    cerrar(m);
    fallo_del_trabajo(m, std::current_exception());
  }
  if (pedido_en_curso(m)) terminar_desde_principal(m);
  cerrar(m);
  if (m->sin_vuelta) {
    // A request that came after the point of no return is dropped: the job ended whole.
    plataforma::limpiar_interrupcion();
    eventos::pedir(std::nullopt);
  }

  {
    plataforma::SinInterrupcion sin_interrupcion;
    _guardar_tiempos(dir, comando, "ok", m->t_cfg, m->p, rapido);
    proyecto::marcar_trabajo(dir, comando, "ok", std::nullopt, nullptr, rapido);
    proyecto::registrar_tiempo(dir, comando, eventos::ahora() - t0);
    _borrar_vista(dir);
  }
  m->bloqueo->liberar();
}

}  // namespace ruvo
