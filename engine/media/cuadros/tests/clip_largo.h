// The ten-minute clip of the scrub run's tests and benchmark (made once by the media generator).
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

}  // namespace cuadros_prueba
