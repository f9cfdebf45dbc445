// `quistora <story_plan.json> [data_folder]`: the style check of a saved story plan. A pause or
// stop ends it with 128 + the signal.
#include "herramientas/programa.h"
#include "plataforma/interrupcion.h"
#include "quistora/quistora.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  int codigo = 0;
  const int r = herramientas::programa([&] { codigo = quistora::programa(argc, argv); },
                                       [] { return 128 + plataforma::senal_interrupcion(); },
                                       herramientas::GRACIA_INTERRUPCION_S);
  return r != 0 ? r : codigo;
}
