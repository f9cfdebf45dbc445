#include "herramientas/registro.h"

#include <cstdlib>
#include <iostream>

#include "ajustes_base/ajustes.h"

namespace herramientas {

void CanalRegistro::fijar(Destino destino) {
  std::lock_guard lk(cerrojo_);
  destino_ = std::move(destino);
}

void CanalRegistro::fijar_avisos(std::function<void(const std::string&)> destino) {
  if (!destino) return fijar(nullptr);
  fijar([destino = std::move(destino)](NivelRegistro nivel, const std::string& linea) {
    if (nivel == NivelRegistro::aviso) destino(linea);
  });
}

void CanalRegistro::escribir(NivelRegistro nivel, const std::string& linea) {
  std::lock_guard lk(cerrojo_);
  if (destino_) {
    destino_(nivel, linea);
    return;
  }
  if (nivel == NivelRegistro::debug) {
    if (!config::interruptor("RUVO_DEBUG")) return;
  }
  std::cerr << nombre_ << ": " << linea << '\n' << std::flush;
}

}  // namespace herramientas
