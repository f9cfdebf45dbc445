/*
 * Fetches the three entry points of the module proyecto_contenedor by name, each with its own
 * signature, and returns them together as one LectorContenedor.
 */
#include "proyecto/contenedor.h"

#include "plataforma/modulos.h"

namespace proyecto {

LectorContenedor contenedor() {
  constexpr const char* modulo = "proyecto_contenedor";
  return {.video = plataforma::entrada<FirmaVideo>(modulo, "proyecto_video"),
          .duracion = plataforma::entrada<FirmaDuracion>(modulo, "proyecto_duracion"),
          .etiquetas = plataforma::entrada<FirmaEtiquetas>(modulo, "proyecto_etiquetas")};
}

}  // namespace proyecto
