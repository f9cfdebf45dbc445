// The viewer copy of a video: proxies/<clave>.mp4, H.264 with its short side at most 540 px, a key
// frame every 0.5 s, no B-frames, stereo AAC and its index at the front. It is encoded into a
// partial file "<clave>.<pid>-<thread>.parcial.mp4" and moved into place only after ffmpeg ended
// well and the copy's video lasts at least 0.95 of the source's.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace medios {

using Seguir = std::function<bool()>;

// Partial name of a copy written by this process and thread.
std::filesystem::path nombre_parcial_proxy(const std::filesystem::path& destino);

// Video filter: scale to the short side limit, then the rotation correction of GIRO.
std::string filtro_proxy(long long giro);
// The ffmpeg command of one attempt, from the source's probe answer `j`.
std::vector<std::string> comando_proxy(const std::string& ruta, const std::filesystem::path& parcial, long long giro,
                                       const herramientas::Json& j, const std::vector<std::string>& decodificacion = {});
// Decoding options of the attempts, in order. Hardware decoding is never offered on this
// platform, so there is one software attempt. Under a bounded address space, which the child
// shares, it decodes and filters on one thread.
std::vector<std::vector<std::string>> intentos_decodificacion();
// Output options: under a bounded address space the child's encoder on one thread; else none.
std::vector<std::string> hilos_de_salida();

// Runs `cmd` (output and errors read and dropped, the last lines kept in `mensajes`), asking
// `seguir` every 0.5 s; nullopt when `seguir` turned false and the child was killed.
std::optional<int> ffmpeg(const std::vector<std::string>& cmd, const Seguir& seguir = [] { return true; },
                           std::string* mensajes = nullptr);

// Makes the copy of `ruta` at `destino`. False (with the reason in `motivo` when given) when the
// source has no video, the encoder failed or was stopped, or the copy came out short; no partial
// file is left then. An interruption kills the encoder, removes the partial file and passes on.
bool generar_proxy(const std::string& ruta, const std::filesystem::path& destino, long long giro = 0,
                   const Seguir& seguir = [] { return true; }, std::string* motivo = nullptr);
// An existing file at `destino` already counts as the copy of `ruta`.
bool _proxy_hecho(const std::filesystem::path& destino, const std::string& ruta);

}  // namespace medios
