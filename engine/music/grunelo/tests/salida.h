// What a call prints on standard output, captured (also when it throws: the capture ends, the
// error passes), and the program run as the panel runs it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plataforma/subproceso.h"

namespace grunelo_prueba {

inline std::string capturar(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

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
