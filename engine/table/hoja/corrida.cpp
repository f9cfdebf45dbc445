#include "hoja/corrida.h"

#include <mutex>
#include <stdexcept>

#include "plataforma/modulos.h"

namespace hoja {

namespace {
std::mutex m_;
GenerarFn& registrado() {
  static auto* f = new GenerarFn;
  return *f;
}
}  // namespace

void registrar_generar(GenerarFn f) {
  std::lock_guard g(m_);
  registrado() = std::move(f);
}

long long generar(const std::filesystem::path& d, const herramientas::Json& lista, const EmisorRun& ev, int hilos,
                  std::optional<long long> tope) {
  GenerarFn f;
  {
    std::lock_guard g(m_);
    f = registrado();
  }
  if (!f) {
    plataforma::cargar_modulo("ruvo_hoja");
    std::lock_guard g(m_);
    f = registrado();
  }
  if (!f) throw std::logic_error("ruvo_hoja no registró la corrida de miniaturas");
  return f(d, lista, ev, hilos, tope);
}

}  // namespace hoja
