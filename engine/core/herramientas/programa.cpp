/*
 * Runs a program's body on the calling thread and turns the way it ends into an exit status. With
 * a grace period, a detached watcher shares one atomic flag with that thread, and ends the process
 * if a request stays pending too long while the flag is still set.
 */
#include "herramientas/programa.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"

namespace herramientas {

namespace {

// Ends the program when a pending request outlives the grace period while the body still runs.
void vigilar(std::shared_ptr<std::atomic<bool>> corriendo, std::function<int()> al_interrumpir, double gracia) {
  using reloj = std::chrono::steady_clock;
  while (*corriendo) {
    // The 250 ms limit lets the loop see the flag cleared even when no request comes.
    pollfd f{plataforma::fd_interrupcion(), POLLIN, 0};
    ::poll(&f, 1, 250);
    if (!*corriendo || !plataforma::interrupcion_pendiente()) continue;
    const auto hasta = reloj::now() + std::chrono::duration<double>(gracia);
    while (*corriendo && plataforma::interrupcion_pendiente() && reloj::now() < hasta)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!*corriendo || !plataforma::interrupcion_pendiente()) continue;
    // Kept as the exit status if `al_interrumpir` throws.
    int codigo = 128 + plataforma::senal_interrupcion();
    try {
      codigo = al_interrumpir();
      for (pid_t d : plataforma::descendientes(::getpid())) ::kill(d, SIGKILL);
    } catch (...) {
    }
    // Leaves without running destructors or atexit handlers, since the body is still running on
    // another thread.
    std::_Exit(codigo);
  }
}

}  // namespace

int programa(const std::function<void()>& cuerpo, const std::function<int()>& al_interrumpir, double gracia) {
  // Shared ownership, because the detached watcher can outlive this call.
  auto corriendo = std::make_shared<std::atomic<bool>>(true);
  struct Fin {
    std::shared_ptr<std::atomic<bool>> c;
    ~Fin() { *c = false; }
  } fin{corriendo};
  if (gracia > 0) std::thread(vigilar, corriendo, al_interrumpir, gracia).detach();
  try {
    cuerpo();
    return 0;
  } catch (const SalidaPedida& s) {
    std::cout << std::flush;
    if (!s.mensaje.empty()) std::cerr << s.mensaje << "\n" << std::flush;
    return s.codigo;
  } catch (const plataforma::Interrupcion&) {
    return al_interrumpir();
  }
}

}  // namespace herramientas
