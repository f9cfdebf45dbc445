#include <mutex>

#include "quibrano/lectores.h"

// The reader pool's limit and its closing, kept where a process that never reads a frame finds
// them without the pool itself.

namespace quibrano {
namespace {

std::mutex g_m;
int g_lectores_max = 8;
std::function<void()>& cierre() {
  static auto* c = new std::function<void()>;
  return *c;
}

}  // namespace

int LECTORES_MAX() {
  std::lock_guard l(g_m);
  return g_lectores_max;
}

void fijar_lectores_max(int maximo) {
  std::lock_guard l(g_m);
  g_lectores_max = maximo;
}

void registrar_cierre_lectores(std::function<void()> cerrar) {
  std::lock_guard l(g_m);
  cierre() = std::move(cerrar);
}

void cerrar_lectores() {
  std::function<void()> c;
  {
    std::lock_guard l(g_m);
    c = cierre();
  }
  if (c) c();
}

}  // namespace quibrano
