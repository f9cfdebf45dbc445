// Ocupado: a command entered the project lock while another live job holds it. The entry maps it
// to the error "proyecto_ocupado" and exit status 3. It carries no data for the app.
#pragma once

#include <exception>

namespace eventos {

class Ocupado : public std::exception {
 public:
  const char* what() const noexcept override { return "proyecto_ocupado"; }
};

}  // namespace eventos
