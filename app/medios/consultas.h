// The page's questions about media files: which paths exist, how long each plays (ffprobe of the
// engine runtime, at most four at once, cached by path and modification time), which media files
// a drop holds, and the cancellation of a listing run's token.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/aplicacion.h"
#include "nucleo/comandos.h"

namespace quelmora::medios {

bool is_cancelled(Aplicacion& app, std::uint64_t token);
void cancelar(Aplicacion& app, std::uint64_t token);

// One per path: whether stat(2) (links followed) succeeds.
std::vector<bool> existen(const std::vector<std::string>& rutas);

struct Sondeo {
  std::size_t indice = 0;
  std::optional<double> segundos;
  bool terminado = false;  // the prober ran to its own end (its null may be cached)
};

struct OpcionesSondeo {
  std::chrono::milliseconds limite{10000};
  std::chrono::milliseconds intervalo{20};
};

// The prober run over the paths at `indices`, one after another.
std::vector<Sondeo> probe_duration(Aplicacion& app, const std::vector<std::size_t>& indices,
                                   const std::filesystem::path& prober, const std::vector<std::string>& rutas,
                                   std::uint64_t token, const OpcionesSondeo& op = {});

// One duration (or nothing) per path, in order.
std::vector<std::optional<double>> measure_durations(Aplicacion& app, const std::vector<std::string>& rutas,
                                                     std::uint64_t token, const OpcionesSondeo& op = {});

// The prober's output read as seconds: one finite, non-negative number and blanks around it.
std::optional<double> leer_segundos(const std::string& salida);

struct Soltado {
  std::vector<std::string> archivos;
  bool demasiado = false;
};
struct LimitesSoltado {
  std::size_t medios = 20000, fotos = 200000, pasos = 2000000;
};
// The media and photo files below the dropped paths (links never followed, hidden entries skipped).
Soltado walk_drop(Aplicacion& app, const std::vector<std::string>& rutas, const std::vector<std::string>& exts,
                  const std::vector<std::string>& fotos, std::uint64_t token, const LimitesSoltado& lim = {});
// "." and the extension lower-cased in full Unicode; "" without one.
std::string clave(const std::string& ruta);

// The commands `existen`, `duraciones` and `listar_soltado`, for `invoke_handler`.
bool comandos(Aplicacion& app, const std::string& comando, const nlohmann::json& args, Responder& responder);

}  // namespace quelmora::medios
