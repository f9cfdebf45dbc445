// The engine with a speech recogniser that hears the script of a generated day, for the tests of a
// day with a recorder: every model the recorder measurement of `analizar` loads (in the engine and
// in its workers) is prueba_motor::ModeloGuion over the guion.json named by RUVO_PRUEBA_GUION.
// Usage: ruvo_prueba_guion <command> [options], as ruvo.
#include <memory>
#include <stdexcept>
#include <string>

#include "ajustes_base/ajustes.h"
#include "plataforma/modulos.h"
#include "plataforma/trabajadores.h"
#include "ruvo/analizar.h"
#include "ruvo/comandos.h"
#include "ruvo/entrada.h"
#include "ruvo/tests/modelo_guion.h"
#include "velandra/transcribir.h"

namespace {

std::unique_ptr<transcriptor::Modelo> cargar_guion(const std::string&, std::int64_t) {
  const auto guion = config::ruta("RUVO_PRUEBA_GUION");
  if (!guion) throw transcriptor::ErrorModelo("FileNotFoundError", "RUVO_PRUEBA_GUION sin guion");
  return std::make_unique<prueba_motor::ModeloGuion>(*guion);
}

// The recorder's Whisper workers load the same model through this program's start-up.
constexpr const char* kInicioGuion = "prueba.whisper_guion";
[[maybe_unused]] const bool inicio_guion = [] {
  plataforma::registrar_inicializador(
      kInicioGuion, [](const std::string& argumento) { velandra::iniciar_trabajador(argumento, cargar_guion); });
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // The analysis module registers its handler as it loads; this one takes its place.
  plataforma::cargar_modulo("ruvo_analisis");
  const ruvo::RegistroManejador analizar(
      "analizar", [](const ruvo::Opciones& o) { ruvo::analizar_con(o, {cargar_guion, kInicioGuion}); });
  return ruvo::principal(argc, argv);
}
