// ErrorMotor: the engine's expected failure, a catalogue code and a data map. The entry turns
// it into one `error` event with the bilingual catalogue texts.
#pragma once

#include <exception>
#include <string>

#include "herramientas/json.h"

namespace eventos {

class ErrorMotor : public std::exception {
 public:
  explicit ErrorMotor(std::string codigo, herramientas::Json datos = herramientas::Json::object())
      : codigo_(std::move(codigo)), datos_(datos.is_null() ? herramientas::Json::object() : std::move(datos)) {}
  const std::string& codigo() const noexcept { return codigo_; }
  const herramientas::Json& datos() const noexcept { return datos_; }
  const char* what() const noexcept override { return codigo_.c_str(); }

 private:
  std::string codigo_;
  herramientas::Json datos_;
};

}  // namespace eventos
