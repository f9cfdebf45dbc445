// Sets or removes one environment variable for the life of a test object and puts the old value
// back. A null or absent value removes the variable.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace prueba {

class Entorno {
 public:
  Entorno(std::string nombre, std::optional<std::string> valor) : nombre_(std::move(nombre)) {
    if (const char* v = std::getenv(nombre_.c_str())) antes_ = v;
    if (valor) {
      ::setenv(nombre_.c_str(), valor->c_str(), 1);
    } else {
      ::unsetenv(nombre_.c_str());
    }
  }
  Entorno(std::string nombre, const char* valor)
      : Entorno(std::move(nombre), valor ? std::optional<std::string>(valor) : std::nullopt) {}
  ~Entorno() {
    if (antes_) {
      ::setenv(nombre_.c_str(), antes_->c_str(), 1);
    } else {
      ::unsetenv(nombre_.c_str());
    }
  }
  Entorno(const Entorno&) = delete;
  Entorno& operator=(const Entorno&) = delete;

 private:
  std::string nombre_;
  std::optional<std::string> antes_;
};

}  // namespace prueba
