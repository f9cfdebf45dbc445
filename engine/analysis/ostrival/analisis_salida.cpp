#include <functional>
#include <mutex>

#include "ajustes_base/ajustes.h"
#include "eventos/consola.h"
#include "eventos/emisores.h"
#include "ostrival/analisis_estado.h"

// The analysis' console lines and its notice of a stage the engine lacks (what the plan builder
// prints through the analysis without its readers), its reading switches and its save record.

namespace ostrival {
namespace {

std::mutex& cerrojo_impresion() {
  static auto* m = new std::mutex;
  return *m;
}

std::function<void(const std::string&)>& destino_impresion() {
  static auto* d = new std::function<void(const std::string&)>;
  return *d;
}

}  // namespace

const Interruptores& interruptores() {
  static const Interruptores i = [] {
    Interruptores r;
    r.caras = config::interruptor("RUVO_CARAS");
    r.borrador = config::interruptor("RUVO_BORRADOR");
    r.rapida = config::interruptor("RUVO_RAPIDA") || r.borrador;
    return r;
  }();
  return i;
}

EstadoGuardado& _save_state() {
  static auto* e = new EstadoGuardado;
  return *e;
}

void tprint(const std::string& linea) {
  std::lock_guard lk(cerrojo_impresion());
  auto& d = destino_impresion();
  if (d) {
    d(linea);
    return;
  }
  eventos::consola(linea);
}

void fijar_salida_analisis(std::function<void(const std::string&)> destino) {
  std::lock_guard lk(cerrojo_impresion());
  destino_impresion() = std::move(destino);
}

void etapa_salteada(const std::string& etapa, const std::string& detalle) {
  tprint("  [" + etapa + "] " + detalle + ": se saltea");
  eventos::aviso("etapa_salteada", {{"etapa", etapa}, {"detalle", detalle}});
}

}  // namespace ostrival
