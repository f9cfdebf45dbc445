// `quistora <story_plan.json> [data_folder]`: the style check of a saved story plan.
#include "plataforma/interrupcion.h"
#include "quistora/quistora.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  return quistora::programa(argc, argv);
}
