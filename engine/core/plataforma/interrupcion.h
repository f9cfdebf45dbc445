// Pause and cancel requests inside the engine. A signal handler (or the stdin listener) only
// records the request; every blocking wait of the engine (child processes, pipes, sleeps)
// watches for it and unwinds by throwing `Interrupcion` on a normal thread.
#pragma once

#include <exception>
#include <string>

namespace plataforma {

class Interrupcion : public std::exception {
 public:
  explicit Interrupcion(int senal) : senal_(senal) {}
  int senal() const noexcept { return senal_; }
  const char* what() const noexcept override { return "interrupcion"; }

 private:
  int senal_;
};

// Async-signal-safe: records `senal` as the process's one request and makes fd_interrupcion()
// readable.
void registrar_interrupcion(int senal) noexcept;
bool interrupcion_pendiente() noexcept;
// The recorded signal, 0 when none.
int senal_interrupcion() noexcept;
// True when the pending SIGINT was raised by the process at itself, as the numeric library does
// when a thread of its pool cannot start: a thread that ran out, not a request to stop.
bool interrupcion_por_hilo_negado() noexcept;
// Forgets the request (after the frame has handled it).
void limpiar_interrupcion() noexcept;
// Read end of a self-pipe that stays readable while a request is pending; add it to poll().
int fd_interrupcion() noexcept;
// True while this thread holds a SinInterrupcion (waits then leave fd_interrupcion() out).
bool interrupcion_suprimida() noexcept;
// Throws Interrupcion when a request is pending and this thread does not hold SinInterrupcion.
void comprobar_interrupcion();
// First thing in a catch block that turns a failure into a warning and goes on: rethrows the
// exception being handled when it is an Interrupcion, and throws one when a request is pending
// on this thread (a child, a read or a worker stopped by the request fails in its own terms).
// Never call it where an exception cannot leave (a thread's outermost block, a destructor).
void relanzar_interrupcion();
// Sleeps up to `segundos`, throwing Interrupcion as soon as a request arrives.
void dormir(double segundos);
// Installs the process's handlers for SIGINT and SIGTERM, which call registrar_interrupcion.
void instalar_manejadores_interrupcion();

// While alive, comprobar_interrupcion() and the waits of this thread do not throw
// (the code that saves on the way out must be able to finish its own waits).
class SinInterrupcion {
 public:
  SinInterrupcion();
  ~SinInterrupcion();
  SinInterrupcion(const SinInterrupcion&) = delete;
  SinInterrupcion& operator=(const SinInterrupcion&) = delete;
};

}  // namespace plataforma
