// A temporary folder for one test object (under $TMPDIR, else /tmp), deleted with everything in it
// when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace prueba {

class Carpeta {
 public:
  Carpeta() {
    const char* t = std::getenv("TMPDIR");
    std::string plantilla = (t && *t ? std::string(t) : std::string("/tmp")) + "/ruvo-prueba-XXXXXX";
    if (!::mkdtemp(plantilla.data())) throw std::runtime_error("no se pudo crear una carpeta temporal");
    ruta_ = plantilla;
  }
  ~Carpeta() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  Carpeta(const Carpeta&) = delete;
  Carpeta& operator=(const Carpeta&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::string& nombre) const { return ruta_ / nombre; }
  // Writes `texto` at `nombre` (its folders made as needed).
  void escribir(const std::string& nombre, const std::string& texto) const {
    std::filesystem::create_directories((ruta_ / nombre).parent_path());
    std::ofstream(ruta_ / nombre, std::ios::binary) << texto;
  }

 private:
  std::filesystem::path ruta_;
};

}  // namespace prueba
