// Sets or removes environment variables for one test and puts the old values back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace config::prueba {

// Each poner saves the current value before changing it, and the destructor replays the records
// newest first, so a variable set twice ends at its value from before the first call. Copying is
// deleted because a copy would restore the same records again.
class Entorno {
 public:
  Entorno() = default;
  Entorno(const Entorno&) = delete;
  Entorno& operator=(const Entorno&) = delete;
  ~Entorno() {
    for (auto it = previos_.rbegin(); it != previos_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  Entorno& poner(const std::string& nombre, const std::optional<std::string>& valor) {
    const char* v = std::getenv(nombre.c_str());
    // Copied because setenv may invalidate getenv's pointer; nullopt keeps unset distinct from
    // empty.
    previos_.emplace_back(nombre, v ? std::optional<std::string>(v) : std::nullopt);
    if (valor) {
      ::setenv(nombre.c_str(), valor->c_str(), 1);
    } else {
      ::unsetenv(nombre.c_str());
    }
    return *this;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> previos_;
};

}  // namespace config::prueba
