// The stand-alone analyser's command line: footage folders and the run's options, declared once
// in a table that drives the parser, the usage text and the help. A rejected line ends the program
// with status 2 (usage and error on standard error); --help prints the help and ends it with 0.
#pragma once

#include <string>
#include <vector>

#include "ostrival/analisis_opciones.h"
#include "ostrival/servicios.h"

namespace ostrival {

// `argumentos` without the program name. Throws herramientas::SalidaPedida (status 2 or 0).
OpcionesAnalisis leer_args(const std::vector<std::string>& argumentos);

std::string uso_analisis();
std::string ayuda_analisis();

// The program: reads the command line (program name first), runs the analysis with `servicios`,
// and turns an exit request into its status (its message on standard error). A pause or stop after
// the set-up saves the run and ends it with 0 (130 before). Returns the exit status.
int programa(int argc, char** argv, const ServiciosAnalisis& servicios);

}  // namespace ostrival
