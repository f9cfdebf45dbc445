// The installer of the engine runtime: a signed manifest (Ed25519) and its parts over HTTPS,
// checked against the free space and each part's SHA-256, resumed part by part, unpacked by
// tar into a scratch folder that becomes base/4 with its marker in one rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/base_motor.h"

namespace quelmora::base {

// Where the base comes from. The build fixes the address and the key; tests give their own
// server, key and certificate.
struct Fuente {
  std::string url;    // the folder of the base, ending in "/base/4/"
  std::string clave;  // the Ed25519 public key, standard base64
  std::optional<std::string> certificados;  // a CA file in place of the system's
  std::string df = "/bin/df";
  std::string tar = "/usr/bin/tar";
};
// The build's own source (its address and key are empty when none was given).
Fuente fuente_publicada();

// The events `base:avance`: at most one per 4 MiB, and the last at `total`.
struct Avance {
  std::function<void(std::uint64_t hecho, std::uint64_t total)> emitir;
  std::uint64_t estado = 0;
};
void base_progress(Avance& a, std::uint64_t hecho, std::uint64_t total);

// Nothing once `destino` holds a base with its marker; else the error text.
std::optional<std::string> install_base(const std::filesystem::path& destino, Avance& avance, const Fuente& fuente);

// The available space in bytes from `df -k` output (the second line's fourth field), or nothing.
std::optional<std::uint64_t> espacio_de_df(std::string_view salida);
// Deletes the folders of `padre` other than this version's base and its scratch folders.
void remove_old_bases(const std::filesystem::path& padre);

// Pieces the application's updater shares with the installer.
// Whether `firma` (standard base64, blanks around it allowed) is the Ed25519 signature of `texto`
// by the public key `clave` (standard base64).
bool firma_valida(const std::string& texto, const std::string& firma, const std::string& clave);
// One small file (at most 1 MiB) over HTTPS.
struct Descargado {
  std::string bytes;
  std::optional<std::string> error;
};
Descargado bajar_pequeno(const Fuente& f, const std::string& url);
// A download's progress: the bytes received so far and the size the offer gives (0 when none),
// told as each block arrives.
using Progreso = std::function<void(std::uint64_t recibido, std::uint64_t anunciado)>;
// `f.url` + `nombre` into `carpeta`/`nombre`, checked against its SHA-256 and size; the error text.
std::optional<std::string> bajar_archivo(const Fuente& f, const std::string& nombre, const std::string& sha256,
                                         std::uint64_t bytes, const std::filesystem::path& carpeta,
                                         const Progreso& progreso = {});
// A .tar.gz unpacked into an existing `carpeta` by tar; the error text.
std::optional<std::string> desempacar(const Fuente& f, const std::filesystem::path& archivo,
                                      const std::filesystem::path& carpeta);

// The command `base_instalar`.
bool comandos_instalador(Aplicacion& app, const std::string& comando, const nlohmann::json& args, Responder& responder);

}  // namespace quelmora::base
