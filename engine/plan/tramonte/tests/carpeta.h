// A throw-away folder per test and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "prueba/carpeta.h"

namespace tramonte_prueba {

namespace fs = std::filesystem;

// The folder lives as long as this object, so keep it in scope while its paths are in use.
class Carpeta {
 public:
  Carpeta() {
    ruta_ = ::prueba::carpeta("tramonte");
  }
  ~Carpeta() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(ruta_, ec);
  }
  const fs::path& ruta() const { return ruta_; }
  fs::path operator/(const std::string& n) const { return ruta_ / n; }

 private:
  fs::path ruta_;
};

// Replaces any earlier content; the stream closes on return, so the text can be read at once.
inline void escribir(const fs::path& p, const std::string& texto) {
  std::ofstream f(p, std::ios::binary);
  f << texto;
}

// A file that cannot be opened reads as an empty string.
inline std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace tramonte_prueba
