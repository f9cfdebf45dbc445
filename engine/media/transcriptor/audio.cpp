#include "transcriptor/audio.h"

#include <cstdint>
#include <cstring>
#include <system_error>

#include "herramientas/herramientas.h"
#include "plataforma/subproceso.h"
#include "transcriptor/transcriptor.h"

namespace transcriptor {


std::vector<float> decode_audio(const std::filesystem::path& ruta, int sampling_rate) {
  std::error_code ec;
  const auto absoluta = std::filesystem::absolute(ruta, ec);
  if (ec || !std::filesystem::is_regular_file(absoluta, ec))
    throw ErrorAudio("no existe el archivo de audio " + ruta.string());
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  o.capturar_error = true;
  const auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                                       "file:" + absoluta.string(), "-map", "0:a:0", "-vn", "-sn", "-dn", "-ac", "1",
                                       "-ar", std::to_string(sampling_rate), "-f", "s16le", "-acodec", "pcm_s16le",
                                       "pipe:1"},
                                      o);
  if (r.codigo != 0) {
    std::string error = r.error;
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    throw ErrorAudio("ffmpeg no pudo decodificar " + ruta.string() + " (código " + std::to_string(r.codigo) +
                     (error.empty() ? ")" : "): " + error));
  }
  const std::size_t n = r.salida.size() / 2;
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int16_t v;
    std::memcpy(&v, r.salida.data() + 2 * i, 2);
    x[i] = static_cast<float>(v) / 32768.0f;
  }
  return x;
}

}  // namespace transcriptor
