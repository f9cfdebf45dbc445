// The program `grunelo`: the ticked songs (or the user's own files) analysed for the cut.
#include <iostream>
#include <string>
#include <vector>

#include "grunelo/grunelo.h"
#include "plataforma/interrupcion.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return grunelo::programa(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const plataforma::Interrupcion& i) {
    return 128 + i.senal();
  } catch (const std::exception& e) {
    std::cerr << "grunelo: " << e.what() << '\n';
    return 1;
  }
}
