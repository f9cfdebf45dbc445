// The plan builder run by itself, outside the engine: `tramonte <data folder> <options>` with the
// same options that `ruvo armar` gives it. Events stay off; console lines go to standard output.
#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/programa.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"
#include "quibrano/cajas_muchas.h"
#include "plataforma/trabajadores.h"
#include "ruvo/vecinos_corte.h"
#include "tramonte/programa/linea.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/tramonte.h"

int main(int argc, char** argv) {
  // Persons are measured with the process's shared detector, in the workers of the person pass as
  // in the build; the model check loads it.
  const ostrival::ObtenerDetector detector = ostrival::get_detr_model;
  quibrano::registrar_tarea_cajas(detector);
  plataforma::modo_trabajador(argc, argv);
  plataforma::instalar_manejadores_interrupcion();
  tramonte::ServiciosCorte vecinos = ruvo::vecinos_del_corte(detector);
  vecinos.cargar_detector = ostrival::cargar_detector_compartido;
  const tramonte::ServiciosCorte servicios = tramonte::con_etapas_propias(std::move(vecinos));
  try {
    return herramientas::programa(
        [&] {
          tramonte::armar(tramonte::analizar_linea(std::vector<std::string>(argv + std::min(argc, 1), argv + argc)),
                          servicios);
        },
        [] { return 130; });
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << e.what() << "\n" << std::flush;
    return 1;
  }
}
