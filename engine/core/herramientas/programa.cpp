#include "herramientas/programa.h"

#include <iostream>

#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"

namespace herramientas {

int programa(const std::function<void()>& cuerpo, const std::function<int()>& al_interrumpir) {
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
