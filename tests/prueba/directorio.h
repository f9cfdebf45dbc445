// Makes a folder the process's working folder for the life of a test object and puts the old one
// back, so that a later test never runs in a folder that has been removed.
#pragma once

#include <filesystem>

namespace prueba {

class Directorio {
 public:
  explicit Directorio(const std::filesystem::path& carpeta) : antes_(std::filesystem::current_path()) {
    std::filesystem::current_path(carpeta);
  }
  ~Directorio() {
    std::error_code ec;
    std::filesystem::current_path(antes_, ec);
  }
  Directorio(const Directorio&) = delete;
  Directorio& operator=(const Directorio&) = delete;

 private:
  std::filesystem::path antes_;
};

}  // namespace prueba
