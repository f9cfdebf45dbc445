/*
 * Sends warnings to a replaceable destination, or to standard error while none is set; the mutex
 * is held during the call, so a destination must not call back in.
 */
#include "quibrano/avisos.h"

#include <iostream>
#include <mutex>

namespace quibrano {
namespace {
std::mutex g_m;
std::function<void(const std::string&)> g_destino;
}  // namespace

void advertir(const std::string& texto) {
  std::lock_guard g(g_m);
  if (g_destino)
    g_destino(texto);
  else
    std::cerr << "WARNING:quibrano:" << texto << '\n' << std::flush;
}

void _fijar_avisos(std::function<void(const std::string&)> destino) {
  std::lock_guard g(g_m);
  g_destino = std::move(destino);
}

}  // namespace quibrano
