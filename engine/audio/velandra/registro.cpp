#include "velandra/registro.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace velandra {

namespace {

std::mutex& cerrojo() {
  static auto* m = new std::mutex;
  return *m;
}

std::function<void(Nivel, const std::string&)>& destino() {
  static auto* d = new std::function<void(Nivel, const std::string&)>;
  return *d;
}

void escribir(Nivel n, const std::string& linea) {
  std::lock_guard lk(cerrojo());
  if (destino()) {
    destino()(n, linea);
    return;
  }
  if (n == Nivel::debug) {
    const char* v = std::getenv("RUVO_DEBUG");
    if (!v || std::string(v) != "1") return;
  }
  std::cerr << "velandra: " << linea << '\n' << std::flush;
}

}  // namespace

void fijar_registro(std::function<void(Nivel, const std::string&)> d) {
  std::lock_guard lk(cerrojo());
  destino() = std::move(d);
}

void log_debug(const std::string& linea) { escribir(Nivel::debug, linea); }
void log_aviso(const std::string& linea) { escribir(Nivel::aviso, linea); }

}  // namespace velandra
