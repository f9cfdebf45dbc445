#include "proyecto/contenedor.h"

#include "plataforma/modulos.h"

namespace proyecto {

namespace {

LectorContenedor& lector() {
  static auto* l = new LectorContenedor;
  return *l;
}

}  // namespace

// Set once, by the installer, before cargar_modulo returns to its first caller.
void fijar_contenedor(LectorContenedor l) { lector() = std::move(l); }

const LectorContenedor& contenedor() {
  plataforma::cargar_modulo("proyecto_contenedor");
  return lector();
}

}  // namespace proyecto
