// `chapurel [folder]`: the strongest audience reactions of a footage folder's videos, with their
// time in the file ("." without an argument).
#include <exception>
#include <iostream>

#include "chapurel/chapurel.h"
#include "plataforma/interrupcion.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    chapurel::_report(argc > 1 ? argv[1] : ".");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
