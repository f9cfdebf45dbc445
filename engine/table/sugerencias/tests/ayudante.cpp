// Second engine process of the suggestion tests, for the switch fixed when the configuration loads.
//   registrar <carpeta> <indice>
//   calcular <min_actual> <indice>   prints the block
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "sugerencias/sugerencias.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string modo = argv[1];
  if (modo == "registrar") {
    // The tests' folders lie in the build tree, which may lie below /tmp: only $TMPDIR counts here.
    sugerencias::registrar(argv[2], argv[3], {});
    return 0;
  }
  if (modo == "calcular") {
    std::cout << herramientas::volcar(sugerencias::calcular(std::atof(argv[2]), argv[3])) << std::endl;
    return 0;
  }
  return 2;
}
