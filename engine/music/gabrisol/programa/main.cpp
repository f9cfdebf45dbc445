// The program `gabrisol`: one page of song links for the data folder's brief.
#include <iostream>
#include <string>
#include <vector>

#include "gabrisol/gabrisol.h"
#include "plataforma/interrupcion.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return gabrisol::programa(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const plataforma::Interrupcion& i) {
    return 128 + i.senal();
  } catch (const std::exception& e) {
    std::cerr << "gabrisol: " << e.what() << '\n';
    return 1;
  }
}
