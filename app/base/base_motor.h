// The engine runtime ("the base"): which folder is in use (the resources' `motor` when it holds
// ffmpeg/ffprobe, the one program this engine needs from a runtime, else the installed `base/4` with its marker `listo`), and the integrity check
// of an installed base against the digest built into the shell, with a per-file seal
// (`sello.json`) so a check reads only entries whose status changed.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/aplicacion.h"
#include "nucleo/comandos.h"

namespace quelmora::base {

namespace fs = std::filesystem;

inline constexpr const char* VERSION_BASE = "4";
inline constexpr std::chrono::seconds EDAD_REVISION{600};
// The entry whose presence makes the resources' `motor` a base (any kind, links followed).
inline constexpr const char* PRUEBA_RECURSOS = "ffmpeg/ffprobe";

// base/4 inside the application data folder.
fs::path carpeta_instalada(const fs::path& datos);

std::optional<fs::path> base_dir(const std::optional<fs::path>& recursos, const std::optional<fs::path>& datos);

// The process-wide state of the check: its lock, the last pass, the expected digest and the
// uptime clock (a test sets its own).
struct Comprobacion {
  std::string esperado;
  std::function<std::chrono::steady_clock::time_point()> ahora = [] { return std::chrono::steady_clock::now(); };
  std::mutex cerrojo;
  std::optional<std::chrono::steady_clock::time_point> last_good_check;
};

// Nothing when the base in use may run; else the error text ("base_alterada", "no se pudo leer
// la base", or a system error's text).
std::optional<std::string> check_base(Comprobacion& c, const std::optional<fs::path>& recursos,
                                      const std::optional<fs::path>& datos, bool forzar);

struct EntradaBase {
  std::string relativa;  // "/"-joined, invalid UTF-8 replaced
  std::string bruta;     // the same path's bytes as on disk
  struct stat estado{};
};
// Every file, link and other non-folder entry below `raiz` (links not followed), but the top
// level's listo, sello.json and sello.json.tmp. Throws std::system_error.
std::vector<EntradaBase> walk_base(const fs::path& raiz);

struct Digest {
  std::optional<std::string> hex;
  std::string error;
};
// The base digest of `carpeta`, refreshing its seal.
Digest base_digest(const fs::path& carpeta);

std::string digest_hex(const unsigned char (&d)[32]);
// Nothing when the file cannot be opened or read, or is not a regular file.
std::optional<std::string> file_sha256_hex(const fs::path& ruta);

// The first member name given twice within one object of the JSON text `texto`, if any (nothing
// too for a text that is not JSON). Linear in the text.
std::optional<std::string> clave_repetida(const std::string& texto);

// The command `base_estado` (true when a usable base is there), for `invoke_handler`.
bool comandos(Aplicacion& app, Comprobacion& c, const std::string& comando, const nlohmann::json& args,
              Responder& responder);

}  // namespace quelmora::base
