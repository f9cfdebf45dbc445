#include <mutex>

#include "quibrano/etiquetas.h"

// The loader of the image-text model, set by the cut's wiring before any frame is read.

namespace quibrano {
namespace {

std::mutex g_m;
CargadorSiglip& cargador() {
  static auto* c = new CargadorSiglip;
  return *c;
}

}  // namespace

void registrar_cargador_siglip(CargadorSiglip c) {
  std::lock_guard g(g_m);
  cargador() = std::move(c);
}

CargadorSiglip cargador_siglip_registrado() {
  std::lock_guard g(g_m);
  return cargador();
}

}  // namespace quibrano
