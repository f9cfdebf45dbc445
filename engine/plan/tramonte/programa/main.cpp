// The plan builder run by itself, outside the engine: `tramonte <data folder> <options>` with the
// same command line that `ruvo armar` builds. Events stay off; console lines go to standard output.
#include <iostream>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "tramonte/instalacion.h"
#include "tramonte/tramonte.h"

int main(int argc, char** argv) {
  ostrival::instalar_cargador_detector();
  plataforma::modo_trabajador(argc, argv);
  plataforma::instalar_manejadores_interrupcion();
  tramonte::instalar_vecinos();
  try {
    tramonte::main(std::vector<std::string>(argv, argv + argc));
    return 0;
  } catch (const herramientas::SalidaPedida& s) {
    std::cout << std::flush;
    if (!s.mensaje.empty()) std::cerr << s.mensaje << "\n" << std::flush;
    return s.codigo;
  } catch (const plataforma::Interrupcion&) {
    return 130;
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << e.what() << "\n" << std::flush;
    return 1;
  }
}
