// The `olmedrin` program: the taste profile's votes, applied songs, forgetting and reset.
#include <iostream>
#include <string>
#include <vector>

#include "olmedrin/olmedrin.h"
#include "plataforma/interrupcion.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return olmedrin::programa(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const plataforma::Interrupcion& i) {
    return 128 + i.senal();
  } catch (const std::exception& e) {
    std::cerr << "olmedrin: " << e.what() << '\n';
    return 1;
  }
}
