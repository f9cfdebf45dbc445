// A module loaded on demand by the loader's tests: two entries and an installer that counts its runs.
#include "modulo_prueba.h"

#include <atomic>
#include <stdexcept>

#include "plataforma/modulos.h"

namespace {
// Lives in the module itself and is atomic, so it can be read while another thread is running the
// installer.
std::atomic<int> instalaciones{0};
}  // namespace

// Each run adds one, so a repeated installation would show as 2 in
// plataforma_prueba_instalaciones.
RUVO_MODULO(plataforma_modulo_prueba) { ++instalaciones; }

RUVO_ENTRADA(modulo_prueba::FirmaSumar, plataforma_prueba_sumar) int plataforma_prueba_sumar(int a, int b) {
  return a + b;
}

RUVO_ENTRADA(modulo_prueba::FirmaFallar, plataforma_prueba_fallar) void plataforma_prueba_fallar(const std::string& motivo) {
  throw std::invalid_argument(motivo);
}

RUVO_ENTRADA(modulo_prueba::FirmaInstalaciones, plataforma_prueba_instalaciones) int plataforma_prueba_instalaciones() {
  return instalaciones.load();
}

RUVO_ENTRADA(modulo_prueba::FirmaCargarModelo, plataforma_prueba_cargar_modelo)
std::shared_ptr<std::string> plataforma_prueba_cargar_modelo(const std::filesystem::path& carpeta) {
  // The marker is looked up on every call, so removing the file lets a later call succeed.
  if (std::filesystem::exists(carpeta / "roto")) throw std::runtime_error("roto");
  return std::make_shared<std::string>(carpeta.filename().string());
}
