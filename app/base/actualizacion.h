// The application's updates: an offer signed with Ed25519 at the update address, and the
// package it names, installed over the application folder only once the offer's signature
// checks with the built-in key and the package matches the offer's SHA-256.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/instalador.h"

namespace quelmora::base {

// The build's update source: the folder of the setting QUELMORA_ACTUALIZACIONES (unset: none)
// and the key fixed when the shell is built.
Fuente fuente_actualizaciones();

struct Oferta {
  std::string version, notas, paquete, sha256;
  std::uint64_t bytes = 0;
};
struct Busqueda {
  std::optional<Oferta> oferta;  // a version newer than the running one
  std::optional<std::string> error;
};

// Whether dotted version `a` is newer than `b` (numbers compared part by part).
bool version_mayor(const std::string& a, const std::string& b);

// Reads `actualizacion.json` and its signature `actualizacion.firma`; no address asks nothing.
Busqueda buscar_actualizacion(const Fuente& f, const std::string& actual);

// Installs the signed offer's package over `app` (the folder holding bin/ and Resources/):
// unpacked beside it, then put in its place by two renames; `progreso` follows the package's
// download. Nothing when done; else the error, with `app` untouched.
std::optional<std::string> instalar_actualizacion(const Fuente& f, const std::string& actual,
                                                  const std::filesystem::path& app, const Progreso& progreso = {});

// The download's progress as the page gets it: a change passed on at most once per `paso`, and
// always when the whole announced size has arrived.
class AvisoDescarga {
 public:
  using Reloj = std::chrono::steady_clock;
  explicit AvisoDescarga(Progreso emitir, std::chrono::milliseconds paso = std::chrono::milliseconds(250))
      : emitir_(std::move(emitir)), paso_(paso) {}
  void operator()(std::uint64_t recibido, std::uint64_t anunciado, Reloj::time_point ahora = Reloj::now());

 private:
  Progreso emitir_;
  std::chrono::milliseconds paso_;
  std::optional<Reloj::time_point> ultimo_;
  std::uint64_t recibido_ = 0, anunciado_ = 0;
};

// The commands `actualizacion_buscar` and `actualizacion_instalar`.
bool comandos_actualizacion(Aplicacion& app, const std::string& comando, const nlohmann::json& args,
                            Responder& responder);

}  // namespace quelmora::base
