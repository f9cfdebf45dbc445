// The ten-minute clip of the scrub run's tests and benchmark (made once by the media generator),
// and any clip's stream remuxed into MPEG-TS as camcorders write it.
#pragma once

#include <filesystem>
#include <string>

#include "media/generador.h"

namespace cuadros_prueba {

inline std::filesystem::path clip_largo(int ancho = 320, int alto = 180, const std::string& fps = "25") {
  medios_prueba::Video v;
  v.duracion = 600.0;
  v.ancho = ancho;
  v.alto = alto;
  v.fps = fps;
  return medios_prueba::video(v);
}

// The same stream in MPEG-TS (".mts"): its times then start past 1.4 s.
inline std::filesystem::path como_mts(const std::filesystem::path& clip) {
  return medios_prueba::por_ffmpeg({"-i", clip.string(), "-c", "copy", "-f", "mpegts"}, "mts");
}

}  // namespace cuadros_prueba
