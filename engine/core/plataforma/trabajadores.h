// Worker processes. A pool (`Piscina`) runs named tasks in fresh copies of the running program:
// each worker is /proc/self/exe started again through posix_spawn in a hidden mode, with default
// signal handlers and an empty signal mask, in the caller's process group (so pause, the memory
// watchdog and a group kill reach it). Tasks and results travel as bytes over the worker's
// stdin/stdout pipes in length-prefixed frames; the worker's own fd 1 is pointed at its stderr so a
// stray print never corrupts the channel.
//
// Every program that hosts workers registers its tasks and initialisers and then calls
// `modo_trabajador(argc, argv)` first thing in main(); in a worker that call never returns. A
// worker of a program that forgets it cannot start pools of its own (no runaway recursion), and
// its parent's pool reports itself broken with a hint.
//
// Failures:
//  - a task that throws in the worker: `ErrorTarea` (or the caller's own exception type when it
//    was registered with `registrar_error_transportable`); the worker goes on. Any std::bad_alloc
//    arrives as type "std::bad_alloc", whatever its own type.
//  - a worker that dies during a task (abort, SIGKILL, exit): that task fails with `PiscinaRota`;
//    the dead worker is replaced and the pool goes on with the other tasks.
//  - a worker that dies while starting (its initialiser failed, it could not run): the pool is
//    broken: every pending task and every later `enviar` fails with `PiscinaRota` (pending tasks
//    with an `ErrorTarea` of type "std::bad_alloc" when the initialiser ran out of memory).
//  - a task over its time limit: its worker is killed (SIGKILL) and replaced; the task fails with
//    `TareaVencida`. Time a worker spends stopped (SIGSTOP from the memory watchdog) is not counted
//    (it is sampled every 0.1 s while a thread waits on the pool).
//  - a pause or cancel request (interrupcion.h) seen by a wait: every worker of the pool is killed
//    and reaped, pending tasks fail with `Interrupcion`, and the wait throws `Interrupcion`.
// Workers ignore SIGINT: a Ctrl-C in a terminal reaches the whole group, but only the engine's own
// handler records it and the engine ends its workers; a worker whose parent is gone (its task pipe
// hung up) ends at once.
//
// Work only moves while some thread waits on the pool (`obtener`, `mapa`, `cerrar`) or calls
// `enviar`; one waiting thread drives the pipes for all. A pool and its handles may be used from
// several threads.
#pragma once

#include <sys/types.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plataforma {

// argv[1] of a worker.
inline constexpr const char* kArgumentoTrabajador = "--trabajador-oculto";

using FuncionTarea = std::function<std::string(const std::string& carga)>;
using FuncionInicio = std::function<void(const std::string& argumento)>;

// The process's one task registry. Registration must happen in the parent and in the worker alike:
// at start of main() before modo_trabajador, or from a file-scope `RegistroTarea` in an object
// file the program links.
void registrar_tarea(const std::string& nombre, FuncionTarea funcion);
void registrar_inicializador(const std::string& nombre, FuncionInicio funcion);
// Called with a task or initialiser name that nothing registered yet, before it is reported
// unknown: a program whose tasks live in modules it loads on demand loads the module here.
void fijar_proveedor_tareas(std::function<void(const std::string& nombre)> proveedor);
// True when a task or an initialiser `nombre` is registered, once the provider was asked as a
// lookup asks it.
bool registrada(const std::string& nombre);

// Runs `funcion` when this process, a worker, ends by itself (its loop over or its task pipe hung
// up): a worker ends with std::_Exit and never runs the program's atexit functions. Does nothing
// in a process that is no worker. A worker killed runs nothing.
void al_terminar_trabajador(std::function<void()> funcion);

// Lets an exception type cross from a worker to the waiter (the process's one table). In the
// worker, `empaquetar` gets every exception a task throws and returns its bytes when it knows the
// type (nullopt otherwise); in the parent, `relanzar` throws the exception rebuilt from those bytes.
void registrar_error_transportable(
    const std::string& tipo,
    std::function<std::optional<std::string>(std::exception_ptr)> empaquetar,
    std::function<void(const std::string& bytes)> relanzar);

struct RegistroTarea {
  RegistroTarea(const char* nombre, FuncionTarea funcion) { registrar_tarea(nombre, std::move(funcion)); }
};

// Runs the worker loop and ends the process (std::_Exit, no static destructors) when argv asks
// for the hidden worker mode; returns at once otherwise.
void modo_trabajador(int argc, char** argv);

// Every failure of the facility itself.
class ErrorPiscina : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A worker died (or could not start), or the pool is broken or closed.
class PiscinaRota : public ErrorPiscina {
 public:
  using ErrorPiscina::ErrorPiscina;
};

// The task ran past its time limit; its worker was killed.
class TareaVencida : public ErrorPiscina {
 public:
  TareaVencida(const std::string& tarea, double limite_s);
  double limite_s() const noexcept { return limite_s_; }

 private:
  double limite_s_;
};

// The task threw in the worker. `tipo` is the exception's type name, `mensaje` its what().
class ErrorTarea : public ErrorPiscina {
 public:
  ErrorTarea(const std::string& tarea, std::string tipo, std::string mensaje);
  const std::string& tipo() const noexcept { return tipo_; }
  const std::string& mensaje() const noexcept { return mensaje_; }

 private:
  std::string tipo_, mensaje_;
};

// A wait with a time limit ended before the task did; the task goes on.
class EsperaVencida : public ErrorPiscina {
 public:
  using ErrorPiscina::ErrorPiscina;
};

struct Inicializador {
  std::string nombre;     // registered with registrar_inicializador
  std::string argumento;  // bytes handed to it once in every worker
};

struct OpcionesPiscina {
  int procesos = 1;                             // fixed number of workers (at least 1)
  std::optional<Inicializador> inicializador;   // run once by each worker before its first task
  std::optional<double> limite_s;               // default time limit of a task, from its dispatch
  // Environment changes for the workers over the inherited one; nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> entorno;
  // Tasks a worker runs before it is let go and replaced by a fresh one (its initialiser runs
  // again); 0: no limit.
  int tareas_por_trabajador = 0;
};

class Piscina {
  struct Nucleo;

 public:
  // The pending result of one task. Dropping it before the result arrives discards the result
  // (and the task itself when no worker has taken it yet).
  class Pedido {
   public:
    Pedido() = default;
    Pedido(Pedido&&) noexcept;
    Pedido& operator=(Pedido&&) noexcept;
    Pedido(const Pedido&) = delete;
    Pedido& operator=(const Pedido&) = delete;
    ~Pedido();

    // Waits for the result and returns it, or throws the task's failure. Throws Interrupcion.
    std::string obtener();
    // The same, waiting at most `limite_s` seconds (0: only a finished task); past it throws
    // EsperaVencida and the task stays pending.
    std::string obtener(double limite_s);
    // True once obtener() would not wait.
    bool listo();

   private:
    friend class Piscina;
    Pedido(std::shared_ptr<Nucleo> nucleo, unsigned long long id) : nucleo_(std::move(nucleo)), id_(id) {}
    std::shared_ptr<Nucleo> nucleo_;
    unsigned long long id_ = 0;
  };

  // Starts the workers (std::system_error when the program cannot be started); does not wait for
  // them to be ready.
  explicit Piscina(OpcionesPiscina opciones);
  explicit Piscina(int procesos) : Piscina(OpcionesPiscina{procesos, std::nullopt, std::nullopt, {}}) {}
  Piscina(const Piscina&) = delete;
  Piscina& operator=(const Piscina&) = delete;
  // Ends every worker: idle ones are let go, busy ones are killed; all of them are reaped.
  ~Piscina();

  // Queues a task; `limite_s` overrides the pool's time limit. Throws PiscinaRota when the pool is
  // broken or closed.
  Pedido enviar(const std::string& tarea, std::string carga, std::optional<double> limite_s = std::nullopt);
  // Runs `tarea` over every item and returns the results in item order; the first failure in
  // item order is thrown.
  std::vector<std::string> mapa(const std::string& tarea, const std::vector<std::string>& cargas);
  // Waits for every task sent, then lets the workers end and reaps them (a worker that has not
  // ended 5 s after its pipe closed is killed). Throws Interrupcion (after killing the workers).
  void cerrar();
  // Kills every worker now; pending tasks fail with PiscinaRota.
  void terminar();

  int procesos() const noexcept;
  bool rota() const;
  // Process ids of the live workers.
  std::vector<pid_t> pids() const;

 private:
  std::shared_ptr<Nucleo> nucleo_;
};

// Sends SIGKILL to every worker of every pool of this process, from any thread, without waiting
// (for a watchdog that ends the process right after).
void matar_todos_los_trabajadores() noexcept;

}  // namespace plataforma
