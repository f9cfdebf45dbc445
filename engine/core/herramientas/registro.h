// A module's technical log channel: debug lines and warnings. Until a caller points it elsewhere
// (tests, a run's console), warnings go to standard error as "<name>: <line>", and debug lines too
// when RUVO_DEBUG=1. Writes are serialised per channel.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace herramientas {

enum class NivelRegistro { debug, aviso };

class CanalRegistro {
 public:
  using Destino = std::function<void(NivelRegistro, const std::string&)>;
  explicit CanalRegistro(std::string nombre) : nombre_(std::move(nombre)) {}

  void fijar(Destino destino);
  // The warnings alone to `destino` (tests); an empty function puts back standard error.
  void fijar_avisos(std::function<void(const std::string&)> destino);
  void escribir(NivelRegistro nivel, const std::string& linea);
  void debug(const std::string& linea) { escribir(NivelRegistro::debug, linea); }
  void aviso(const std::string& linea) { escribir(NivelRegistro::aviso, linea); }

 private:
  std::string nombre_;
  std::mutex cerrojo_;
  Destino destino_;
};

}  // namespace herramientas
