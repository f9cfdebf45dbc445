// The `dovenila` program.
#include <iostream>
#include <string>
#include <vector>

#include "dovenila/dovenila.h"
#include "plataforma/interrupcion.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return dovenila::programa(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const plataforma::Interrupcion& i) {
    return 128 + i.senal();
  } catch (const std::exception& e) {
    std::cerr << "dovenila: " << e.what() << '\n';
    return 1;
  }
}
