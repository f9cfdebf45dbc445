#include <mutex>

#include "plataforma/modulos.h"
#include "quibrano/lectores.h"

// The reader pool's limit and its closing, kept where a process that never reads a frame finds
// them without the pool itself.

namespace quibrano {
namespace {

std::mutex g_m;
int g_lectores_max = 8;

}  // namespace

int LECTORES_MAX() {
  std::lock_guard l(g_m);
  return g_lectores_max;
}

void fijar_lectores_max(int maximo) {
  std::lock_guard l(g_m);
  g_lectores_max = maximo;
}

void cerrar_lectores() {
  if (plataforma::modulo_presente("quibrano"))
    plataforma::entrada<FirmaCerrarLectores>("quibrano", kEntradaCerrarLectores)();
}

}  // namespace quibrano
