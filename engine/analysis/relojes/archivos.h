// The three clock files of a project folder: the last result (sincronia.json), the user's
// decisions (relojes_usuario.json) and the published clocks in the manifest's camera order
// (relojes.json). Written atomically, indent 2, UTF-8; read through the tolerant `leer_json`.
#pragma once

#include <cstdint>
#include <filesystem>

#include "herramientas/json.h"
#include "plataforma/archivos.h"

namespace relojes {

using herramientas::Json;

inline constexpr const char* USUARIO = "relojes_usuario.json";
inline constexpr const char* RESULTADO = "sincronia.json";
inline constexpr const char* PUBLICO = "relojes.json";

// The decoded file, of whatever JSON type; null when missing, unreadable, over `tope` bytes or
// not JSON.
Json leer_json(const std::filesystem::path& p, std::uint64_t tope = plataforma::kTopeLectura);

Json leer_resultado(const std::filesystem::path& d);
// Writes sincronia.json, then relojes.json.
void guardar_resultado(const std::filesystem::path& d, const Json& resultado);

// The user's decisions {elegida, manual: id -> {corr, ref}}, cleaned, and whether the file was
// there but could not be read (not JSON, not an object): then the decisions are empty.
struct Usuario {
  Json decisiones;
  bool ilegible = false;
};
Usuario leer_usuario_archivo(const std::filesystem::path& d);
Json leer_usuario(const std::filesystem::path& d);
void guardar_usuario(const std::filesystem::path& d, const Json& usuario);

// Writes and returns relojes.json: {version 1, camara_hora (index), motivo, camaras: [...]}.
Json publicar(const std::filesystem::path& d, const Json& resultado);

}  // namespace relojes
