/*
 * Runs a detached loop that, after each sleep, calls the installed hook and then emits "latido" if
 * the channel has been silent long enough. The setter and the loop share the hook under one mutex.
 * The loop copies it out first, so the hook runs unlocked and may itself call al_latir.
 */
#include "eventos/latido.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"

namespace eventos {

namespace {

// Allocated once and not deleted, so the detached thread can still lock it while static objects
// are destroyed at exit.
std::mutex& cerrojo_gancho() {
  static auto* m = new std::mutex;
  return *m;
}
std::function<void()>& gancho() {
  static auto* g = new std::function<void()>;
  return *g;
}

void latir(double cada_s, double silencio_s) {
  while (activo()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(cada_s));
    std::function<void()> g;
    {
      std::lock_guard<std::mutex> hold(cerrojo_gancho());
      g = gancho();
    }
    if (g) {
      try {
        g();
      } catch (...) {
      }
    }
    if (ahora() - ultimo() >= silencio_s) {
      Json c = Json::object();
      auto e = etapa_actual();
      c["etapa"] = e ? Json(*e) : Json(nullptr);
      c["detalle"] = detalle_actual();
      try {
        emitir("latido", c);
      } catch (...) {
      }
    }
  }
}

}  // namespace

void al_latir(std::function<void()> g) {
  std::lock_guard<std::mutex> hold(cerrojo_gancho());
  gancho() = std::move(g);
}

void iniciar_latido(double cada_s, double silencio_s) {
  std::thread(latir, cada_s, silencio_s).detach();
}

}  // namespace eventos
