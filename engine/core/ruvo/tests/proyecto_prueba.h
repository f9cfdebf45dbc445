// A project of one generated clip (3 s of test picture with a tone), made by `crear` the way the
// application makes it: the camera folder Cam<carpeta>/A001.mp4 beside the project <carpeta>.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/generador.h"
#include "motor_prueba.h"

namespace prueba_motor {

inline std::string proyecto_de_un_clip(const fs::path& base, const std::string& carpeta, const std::string& nombre) {
  const fs::path camara = base / ("Cam" + carpeta);
  fs::create_directories(camara);
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  v.creacion = "2024-05-01T10:00:00.000000Z";
  fs::copy_file(medios_prueba::video(v), camara / "A001.mp4");
  const std::string p = (base / carpeta).string();
  const auto r = correr({"crear", "--proyecto", p, "--nombre", nombre, "--camara", "A=" + camara.string(), "--sin-transcribir"});
  EXPECT_EQ(r.codigo, 0) << r.error;
  return p;
}

}  // namespace prueba_motor
