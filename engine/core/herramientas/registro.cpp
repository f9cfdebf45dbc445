/*
 * Routes each log line to the first destination set: the channel's own, then the process sink,
 * then standard error, where debug lines need the RUVO_DEBUG switch. The channel's lock is held
 * for the whole write; the process lock only guards the shared sink.
 */
#include "herramientas/registro.h"

#include <cstdlib>
#include <iostream>

#include "ajustes_base/ajustes.h"

namespace herramientas {

namespace {

std::mutex& cerrojo_proceso() {
  static auto* m = new std::mutex;
  return *m;
}
DestinoProceso& destino_proceso() {
  static auto* d = new DestinoProceso;
  return *d;
}

}  // namespace

void fijar_registro_del_proceso(DestinoProceso destino) {
  std::lock_guard lk(cerrojo_proceso());
  destino_proceso() = std::move(destino);
}

DestinoProceso solo_del_canal(std::string canal, CanalRegistro::Destino destino) {
  return [canal = std::move(canal), destino = std::move(destino)](const std::string& c, NivelRegistro n,
                                                                   const std::string& linea) {
    if (c == canal && destino) destino(n, linea);
  };
}

void CanalRegistro::fijar(Destino destino) {
  std::lock_guard lk(cerrojo_);
  destino_ = std::move(destino);
}

void CanalRegistro::fijar_avisos(std::function<void(const std::string&)> destino) {
  // Wrapped, an empty function would count as a destination and hide the fallback.
  if (!destino) return fijar(nullptr);
  fijar([destino = std::move(destino)](NivelRegistro nivel, const std::string& linea) {
    if (nivel == NivelRegistro::aviso) destino(linea);
  });
}

// The destination runs under this channel's lock, so it must not write to the same channel or
// redirect it.
void CanalRegistro::escribir(NivelRegistro nivel, const std::string& linea) {
  std::lock_guard lk(cerrojo_);
  if (destino_) {
    destino_(nivel, linea);
    return;
  }
  // Called from a copy, outside the process lock, so two channels can enter the sink at once.
  DestinoProceso proceso;
  {
    std::lock_guard lp(cerrojo_proceso());
    proceso = destino_proceso();
  }
  if (proceso) {
    proceso(nombre_, nivel, linea);
    return;
  }
  if (nivel == NivelRegistro::debug) {
    if (!config::interruptor("RUVO_DEBUG")) return;
  }
  std::cerr << nombre_ << ": " << linea << '\n' << std::flush;
}

}  // namespace herramientas
