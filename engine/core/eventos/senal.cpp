/*
 * Keeps the requested end state and two hooks under one mutex, and uses them to end the run in a
 * fixed order. Setters may be called from different threads; fin_por_senal works on copies taken
 * together.
 */
#include "eventos/senal.h"

#include <exception>
#include <mutex>

#include "eventos/emisores.h"
#include "eventos/interno.h"

namespace eventos {

namespace {

// The request and the hooks have their own lock: the stdin listener must never wait behind a
// thread that holds the channel lock while the shell is slow to read.
std::mutex& cerrojo_pedido() {
  static auto* m = new std::mutex;
  return *m;
}
std::optional<std::string>& pedido_() {
  static auto* p = new std::optional<std::string>;
  return *p;
}
GanchoTerminar& gancho_terminar() {
  static auto* g = new GanchoTerminar;
  return *g;
}
GanchoSalir& gancho_salir() {
  static auto* g = new GanchoSalir;
  return *g;
}

}  // namespace

namespace interno {
void reiniciar_pedido() {
  std::lock_guard<std::mutex> hold(cerrojo_pedido());
  pedido_().reset();
}
}  // namespace interno

void pedir(std::optional<std::string> estado) {
  std::lock_guard<std::mutex> hold(cerrojo_pedido());
  pedido_() = std::move(estado);
}

std::optional<std::string> pedido() {
  std::lock_guard<std::mutex> hold(cerrojo_pedido());
  return pedido_();
}

void al_terminar(GanchoTerminar gancho) {
  std::lock_guard<std::mutex> hold(cerrojo_pedido());
  gancho_terminar() = std::move(gancho);
}

void al_salir(GanchoSalir gancho) {
  std::lock_guard<std::mutex> hold(cerrojo_pedido());
  gancho_salir() = std::move(gancho);
}

void fin_por_senal() {
  GanchoTerminar terminar;
  GanchoSalir salir;
  std::optional<std::string> p;
  {
    // Copying under the lock and calling outside it lets a hook call pedir or pedido without
    // deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> hold(cerrojo_pedido());
    terminar = gancho_terminar();
    salir = gancho_salir();
    p = pedido_();
  }
  const std::string estado = p && !p->empty() ? *p : "pausado";

  // The first failure is kept, so a later one from fin does not replace it, and both are held back
  // until salir has run. An exception from salir itself leaves at once, and a stored failure is
  // then not rethrown.
  std::exception_ptr fallo;
  if (terminar) {
    try {
      terminar(estado);
    } catch (...) {
      fallo = std::current_exception();
    }
  }
  try {
    fin(estado);
  } catch (...) {
    if (!fallo) fallo = std::current_exception();
  }
  if (salir) salir();
  if (fallo) std::rethrow_exception(fallo);
}

}  // namespace eventos
