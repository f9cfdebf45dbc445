// A file's sound as mono PCM, as `ffmpeg -v quiet [-ss A] [-t B] -i FILE -vn -ac 1 -ar R -f s16le -`
// writes it (or f32le). With the system's ffmpeg, whose libraries the engine links, the decode runs
// in this process (the module medios_pcm, loaded on first use): the same bytes without starting a
// program of some two hundred libraries for every clip. With another ffmpeg (RUVO_FFMPEG_DIR, or
// another one first on the search path) that program runs as a child.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace medios {

struct PedidoPcm {
  std::filesystem::path archivo;
  int tasa = 16000;
  bool flotante = false;               // f32le; else s16le
  std::optional<std::string> desde;    // -ss before the input, as ffmpeg reads it ("12.5")
  std::optional<std::string> durante;  // -t before the input
  double limite_s = 600.0;             // the decode is cut after this many seconds
  bool primera = false;                // the file's first sound stream ("-map 0:a:0"); else ffmpeg's pick
  std::string salida = "-";            // the child's output name ("-" or "pipe:1")
  bool errores = false;                // the child logs errors ("-v error"); else "-v quiet"
};

struct ResultadoPcm {
  bool corrio = false;   // the decode ran (the child started); false: `fallo` says why not
  int codigo = -1;       // ffmpeg's exit status: 0 when it ended well
  bool vencido = false;  // cut at the time limit
  std::string fallo;
  std::size_t bytes = 0;  // handed on
};

// The bytes come to `recibir` in pieces as they are made, cut anywhere (not on samples). Throws
// plataforma::Interrupcion when a signal ends the work, and what `recibir` throws.
using RecibirPcm = std::function<void(std::span<const std::uint8_t>)>;
ResultadoPcm pcm_mono(const PedidoPcm& pedido, const RecibirPcm& recibir);

// The same as samples (s16le as 16-bit values, f32le as floats; `pedido.flotante` is set to
// match), each piece of whole samples, a sample cut between two pieces joined; a last part of a
// sample is dropped (`bytes` tells it).
ResultadoPcm pcm_s16(PedidoPcm pedido, const std::function<void(std::span<const std::int16_t>)>& recibir);
ResultadoPcm pcm_f32(PedidoPcm pedido, const std::function<void(std::span<const float>)>& recibir);

// The child's command for `pedido` (the one form both ways share).
std::vector<std::string> argv_pcm(const PedidoPcm& pedido);

// Whether pcm_mono decodes in this process: the ffmpeg in use is the system's.
bool pcm_en_proceso();

// The module's entry "medios_pcm_mono": the in-process decode. nullopt where the file needs the
// child to give ffmpeg's bytes (a request with a start or length on a container whose times jump);
// nothing has been handed to `recibir` then.
using FirmaPcm = std::optional<ResultadoPcm>(const PedidoPcm& pedido, const RecibirPcm& recibir);

}  // namespace medios
