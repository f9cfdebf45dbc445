// The engine with a speech recogniser that hears the script of a generated day, for the tests of a
// day with a recorder: every model the recorder measurement loads (in the engine and in its
// workers) is prueba_motor::ModeloGuion over the guion.json named by RUVO_PRUEBA_GUION.
// Usage: ruvo_prueba_guion <command> [options], as ruvo.
#include <memory>
#include <stdexcept>
#include <string>

#include "ajustes_base/ajustes.h"
#include "ruvo/entrada.h"
#include "ruvo/tests/modelo_guion.h"
#include "velandra/transcribir.h"

int main(int argc, char** argv) {
  velandra::registrar_cargador_modelo([](const std::string&, std::int64_t) -> std::unique_ptr<transcriptor::Modelo> {
    const auto guion = config::ruta("RUVO_PRUEBA_GUION");
    if (!guion) throw transcriptor::ErrorModelo("FileNotFoundError", "RUVO_PRUEBA_GUION sin guion");
    return std::make_unique<prueba_motor::ModeloGuion>(*guion);
  });
  return ruvo::principal(argc, argv);
}
