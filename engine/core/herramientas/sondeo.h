// The one way a probe reads a user's media file: ffprobe with the probes' time limit, and only
// over a regular file (a FIFO, a device or a socket may never end); and what a WAV's own header
// says, read without a child.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

struct CabeceraWav {
  double segundos;
  std::uint32_t sr;
  std::uint32_t canales;
  std::uint32_t ancho;    // bytes of one sample of one channel
  std::uint32_t alineo;   // bytes of one frame, as the header gives it
  std::uint64_t inicio;   // where the samples begin
  std::uint64_t bytes;    // bytes of samples present
};
// Length, sample rate, channels and the layout of the samples from a RIFF/WAVE header (integer
// PCM, plain or extensible, `fmt ` before `data`); none when the file is no such WAV or its
// header cannot be read. A `data` size of 0, 0xFFFFFFFF or past the end of the file counts the
// bytes present; a rate of 0 is given as 48000. Only the headers are read, never the samples.
std::optional<CabeceraWav> leer_cabecera_wav(const std::filesystem::path& ruta);

}  // namespace herramientas
