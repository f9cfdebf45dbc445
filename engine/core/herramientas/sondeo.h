// The one way a probe reads a user's media file: ffprobe with the probes' time limit, and only
// over a regular file (a FIFO, a device or a socket may never end).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "plataforma/subproceso.h"

namespace herramientas {

inline constexpr double kLimiteSondeoS = 30.0;

// A regular file (links followed): what a probe or a header reader may open.
bool archivo_de_medios(const std::filesystem::path& archivo);

// `ffprobe <opciones...> file:<archivo absoluto>`, output and error captured, killed after
// `limite_s` (`vencido` then set). A path that names something other than a regular file is
// not probed: the result carries code -1 and says so in `error`. Throws what starting the child throws (and an interruption).
plataforma::ResultadoProceso sondear(const std::vector<std::string>& opciones, const std::filesystem::path& archivo,
                                     double limite_s = kLimiteSondeoS);

}  // namespace herramientas
