// Catalogue errors raised inside a worker process reach the waiting engine as themselves, so the
// frame and the entry report them with their code and data. Registered at start-up in the engine
// and in every worker alike (the worker is the same program).
#include <optional>
#include <string>

#include "eventos/error_motor.h"
#include "herramientas/json.h"
#include "plataforma/trabajadores.h"

namespace ruvo {

namespace {

const bool transporte_error_motor = [] {
  plataforma::registrar_error_transportable(
      "eventos::ErrorMotor",
      [](std::exception_ptr e) -> std::optional<std::string> {
        try {
          std::rethrow_exception(e);
        } catch (const eventos::ErrorMotor& m) {
          return herramientas::volcar({{"codigo", m.codigo()}, {"datos", m.datos()}}, herramientas::kFormaCompacta);
        } catch (...) {
        }
        return std::nullopt;
      },
      [](const std::string& bytes) {
        const herramientas::Json j = herramientas::cargar(bytes);
        throw eventos::ErrorMotor(j.at("codigo").get<std::string>(), j.at("datos"));
      });
  return true;
}();

}  // namespace

}  // namespace ruvo
