// Test media of the music tests and the loudness and true peak of an encoded song.
#pragma once

#include <cstdlib>
#include <string>

#include "media/generador.h"
#include "plataforma/subproceso.h"

namespace prueba {

// `segundos` of a 440 Hz tone well below the target loudness, as AAC in .m4a.
inline std::filesystem::path cancion(double segundos) {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" +
                                    std::to_string(segundos), "-af", "volume=-24dB", "-c:a", "aac", "-b:a", "96k"},
                                   "m4a");
}

// Integrated loudness (LUFS) of `ruta`, as ffmpeg's EBU R128 meter gives it.
inline double lufs(const std::filesystem::path& ruta) {
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  o.capturar_error = true;
  const auto r = plataforma::ejecutar(
      {"ffmpeg", "-hide_banner", "-nostats", "-i", "file:" + ruta.string(), "-af", "ebur128", "-f", "null", "-"}, o);
  const std::size_t resumen = r.error.rfind("Summary:");
  const std::size_t i = r.error.find("I:", resumen == std::string::npos ? 0 : resumen);
  if (r.codigo != 0 || i == std::string::npos) return -99.0;
  return std::strtod(r.error.c_str() + i + 2, nullptr);
}

// True peak (dBTP) of `ruta`, as ffmpeg's EBU R128 meter gives it; 99 when it cannot be measured.
inline double pico(const std::filesystem::path& ruta) {
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  const auto r = plataforma::ejecutar({"ffmpeg", "-hide_banner", "-nostats", "-i", "file:" + ruta.string(), "-af",
                                       "ebur128=peak=true", "-f", "null", "-"},
                                      o);
  const std::size_t i = r.error.find("Peak:", r.error.rfind("True peak:"));
  if (r.codigo != 0 || i == std::string::npos) return 99.0;
  return std::strtod(r.error.c_str() + i + 5, nullptr);
}

}  // namespace prueba
