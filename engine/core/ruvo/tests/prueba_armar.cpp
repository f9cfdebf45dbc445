// A small engine for the cut's pause test: the real `armar`, whose candidate stage starts a child
// and then steps until stopped, and whose profile cache save leaves a mark in the file named by
// RUVO_PRUEBA_PERFILES. Usage: ruvo_prueba_armar armar --proyecto <carpeta>.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "ruvo/entrada.h"
#include "ruvo/marco.h"
#include "tramonte/tramonte.h"

int main(int argc, char** argv) {
  auto& v = tramonte::vecinos();
  v.perfiles.save_profile_cache = [] {
    if (const char* p = std::getenv("RUVO_PRUEBA_PERFILES")) std::ofstream(p) << "guardados";
  };
  v.etapas.seleccion = [](tramonte::Corrida&) {
    ruvo::soltar_hijo(plataforma::Proceso::lanzar({"sleep", "60"}, {.capturar_salida = false}));
    std::cerr << "armando en marcha" << std::endl;
    for (int i = 0; i < 600; ++i) plataforma::dormir(0.1);
  };
  return ruvo::principal(argc, argv);
}
