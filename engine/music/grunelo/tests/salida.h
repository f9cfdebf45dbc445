// What a call prints on standard output, captured (also when it throws: the capture ends, the
// error passes), and the program run as the panel runs it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plataforma/subproceso.h"
#include "prueba/captura.h"

namespace grunelo_prueba {

inline std::string capturar(const std::function<void()>& f) { return prueba::salida_de(f); }

// The program `grunelo` run with `args`: status, standard output and error.
inline plataforma::ResultadoProceso grunelo_(const std::vector<std::string>& args) {
  std::vector<std::string> argv{GRUNELO_PROGRAMA};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 240;
  return plataforma::ejecutar(argv, o);
}

}  // namespace grunelo_prueba
