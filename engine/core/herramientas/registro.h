// A module's technical log channel: debug lines and warnings. Until a caller points it elsewhere
// (a run's console, or the process's one log sink), warnings go to standard error as
// "<name>: <line>", and debug lines too when RUVO_DEBUG=1. Writes are serialised per channel.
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
  // The warnings of this channel (one per module and process) alone to `destino` (tests); an
  // empty function puts back standard error.
  void fijar_avisos(std::function<void(const std::string&)> destino);
  void escribir(NivelRegistro nivel, const std::string& linea);
  void debug(const std::string& linea) { escribir(NivelRegistro::debug, linea); }
  void aviso(const std::string& linea) { escribir(NivelRegistro::aviso, linea); }

 private:
  std::string nombre_;
  std::mutex cerrojo_;
  Destino destino_;
};

// The process's one log sink, shared by every channel that has no destination of its own: each
// line with its channel's name. Empty: standard error as above.
using DestinoProceso = std::function<void(const std::string& canal, NivelRegistro, const std::string&)>;
void fijar_registro_del_proceso(DestinoProceso destino);
// A sink that hands `destino` the lines of channel `canal` alone and drops the others.
DestinoProceso solo_del_canal(std::string canal, CanalRegistro::Destino destino);

}  // namespace herramientas
