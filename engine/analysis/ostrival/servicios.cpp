// The analysis' services from the modules above it, one set per process (servicios.h).
#include "ostrival/servicios.h"

#include <mutex>
#include <utility>

namespace ostrival {

namespace {

std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}

ServiciosAnalisis& instalados() {
  static auto* s = new ServiciosAnalisis;
  return *s;
}

}  // namespace

void instalar_servicios_analisis(ServiciosAnalisis s) {
  {
    std::lock_guard lk(cerrojo());
    instalados() = std::move(s);
  }
  // A new publisher, or a new lack of one, is said again.
  olvidar_aviso_sin_publicador();
}

ServiciosAnalisis servicios_analisis() {
  std::lock_guard lk(cerrojo());
  return instalados();
}

}  // namespace ostrival
