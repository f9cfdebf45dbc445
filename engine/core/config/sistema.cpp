/*
 * Holds the one set of machine functions that the configuration calls, built over plataforma at
 * first use. SistemaDePrueba lays the functions it is given over a copy of the current set and
 * puts the old set back when destroyed. The mutex orders those swaps among themselves only:
 * sistema() returns its reference without locking.
 */
#include "config/sistema.h"

#include <sys/utsname.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "plataforma/plataforma.h"

namespace config {

namespace {

std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}

Sistema& actual() {
  static Sistema s = sistema_real();
  return s;
}

// An empty function in origen leaves destino as it was, which lets a test name only the functions
// it replaces.
template <typename F>
void tomar(F& destino, F& origen) {
  if (origen) destino = std::move(origen);
}

}  // namespace

Sistema sistema_real() {
  Sistema s;
  s.nucleos = [] { return plataforma::nucleos(); };
  s.ram_total_gb = [] { return plataforma::ram_total_gb(); };
  s.memoria_disponible_gb = []() -> std::optional<double> { return plataforma::memoria_disponible_gb(); };
  s.presion_memoria = [] { return plataforma::presion_memoria(); };
  s.tope_procesos = [](int n) { return plataforma::tope_procesos(n); };
  s.prioridad_baja = [](int nice) { plataforma::prioridad_baja(nice); };
  s.windows = [] { return plataforma::windows(); };
  s.carpeta_datos = [] { return std::filesystem::path(plataforma::carpeta_datos()); };
  s.arquitectura = [] {
    struct utsname u {};
    // When uname fails the text is empty, so a comparison with a processor name such as "arm64" is
    // false.
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
  };
  s.mlx_instalado = [] { return false; };  // the MLX back end does not exist on this platform
  s.reloj = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  s.disco_sistema = [] { return std::filesystem::path(plataforma::disco_sistema()); };
  s.descendientes = [](pid_t pid) {
    std::vector<pid_t> salida;
    for (auto p : plataforma::descendientes(pid)) salida.push_back(static_cast<pid_t>(p));
    return salida;
  };
  s.pausar = [](pid_t pid) { plataforma::pausar(pid); };
  s.reanudar = [](pid_t pid) { plataforma::reanudar(pid); };
  return s;
}

const Sistema& sistema() { return actual(); }

SistemaDePrueba::SistemaDePrueba(Sistema s) {
  std::lock_guard<std::mutex> l(cerrojo());
  // Saves the set in use, which may itself be a test's, so instances can nest but must end in
  // reverse order of creation.
  anterior_ = actual();
  Sistema nuevo = anterior_;
  tomar(nuevo.nucleos, s.nucleos);
  tomar(nuevo.ram_total_gb, s.ram_total_gb);
  tomar(nuevo.memoria_disponible_gb, s.memoria_disponible_gb);
  tomar(nuevo.presion_memoria, s.presion_memoria);
  tomar(nuevo.tope_procesos, s.tope_procesos);
  tomar(nuevo.prioridad_baja, s.prioridad_baja);
  tomar(nuevo.windows, s.windows);
  tomar(nuevo.carpeta_datos, s.carpeta_datos);
  tomar(nuevo.arquitectura, s.arquitectura);
  tomar(nuevo.mlx_instalado, s.mlx_instalado);
  tomar(nuevo.reloj, s.reloj);
  tomar(nuevo.disco_sistema, s.disco_sistema);
  tomar(nuevo.descendientes, s.descendientes);
  tomar(nuevo.pausar, s.pausar);
  tomar(nuevo.reanudar, s.reanudar);
  // Assigns into the same static object, so references already obtained from sistema() stay valid
  // and see the new functions.
  actual() = std::move(nuevo);
}

SistemaDePrueba::~SistemaDePrueba() {
  std::lock_guard<std::mutex> l(cerrojo());
  actual() = std::move(anterior_);
}

}  // namespace config
