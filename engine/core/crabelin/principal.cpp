// Entry of crabelin. In a worker (hidden mode) it only runs tasks and prints nothing. Persons are
// measured with the process's shared detector.
#include <cstdio>
#include <exception>

#include "crabelin.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/trabajadores.h"

int main(int argc, char** argv) {
  crabelin::registrar(ostrival::get_detr_model);
  plataforma::modo_trabajador(argc, argv);
  try {
    return crabelin::main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crabelin: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "crabelin: error desconocido\n");
  }
  return 1;
}
