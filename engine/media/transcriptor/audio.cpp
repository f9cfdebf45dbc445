/*
 * Checks that the path is a regular file, has medios::pcm_s16 deliver 16-bit samples block by
 * block, and gathers them as floats. Either a complete vector is returned or ErrorAudio is thrown;
 * samples received before a failure are discarded.
 */
#include "transcriptor/audio.h"

#include <cstdint>
#include <system_error>

#include "medios/pcm.h"
#include "transcriptor/transcriptor.h"

namespace transcriptor {

namespace {
constexpr double kLimiteS = 3600.0;  // a decode of a day's recording ends well before this
}  // namespace


std::vector<float> decode_audio(const std::filesystem::path& ruta, int sampling_rate) {
  std::error_code ec;
  const auto absoluta = std::filesystem::absolute(ruta, ec);
  if (ec || !std::filesystem::is_regular_file(absoluta, ec))
    throw ErrorAudio("no existe el archivo de audio " + ruta.string());
  medios::PedidoPcm pedido;
  pedido.archivo = absoluta;
  pedido.tasa = sampling_rate;
  pedido.primera = true;
  pedido.errores = true;
  pedido.salida = "pipe:1";
  pedido.limite_s = kLimiteS;
  std::vector<float> x;
  const auto r = medios::pcm_s16(pedido, [&](std::span<const std::int16_t> m) {
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to about 0.99997, so 1.0 is never
    // reached.
    for (const std::int16_t v : m) x.push_back(static_cast<float>(v) / 32768.0f);
  });
  if (!r.corrio || r.vencido || r.codigo != 0) {
    // Trailing line breaks are trimmed so the message stays on one line's end.
    std::string error = r.fallo;
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    throw ErrorAudio("ffmpeg no pudo decodificar " + ruta.string() + " (código " + std::to_string(r.codigo) +
                     (error.empty() ? ")" : "): " + error));
  }
  return x;
}

}  // namespace transcriptor
