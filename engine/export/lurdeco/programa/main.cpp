// The timeline document of an edit plan, from a terminal: `lurdeco [footage_folder] [--edit-plan P]
// [--output O] [--sequence S]`.
#include "lurdeco/grabadoras.h"
#include "lurdeco/linea.h"
#include "lurdeco/rotulos.h"

int main(int argc, char** argv) {
  lurdeco::ServiciosPrograma servicios;
  servicios.microfonos = lurdeco::microfonos_de_grabadoras();
  servicios.rechazos = lurdeco::rechazos_de_rotulos();
  return lurdeco::programa(std::vector<std::string>(argv + 1, argv + argc), servicios);
}
