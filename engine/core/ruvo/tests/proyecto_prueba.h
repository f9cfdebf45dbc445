// Projects made by `crear` the way the application makes them: one generated clip (3 s of test
// picture with a tone) in the camera folder Cam<carpeta>/A001.mp4 beside the project <carpeta>,
// or the generated sample event's two cameras, analysed.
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

// The sample event under `base`/evento and the project `base`/<carpeta> of its cameras A and B,
// after `analizar`; the analysis run comes back for its checks.
inline Corrida proyecto_de_muestra(const fs::path& base, const std::string& carpeta) {
  const auto ev = medios_prueba::evento_muestra(base / "evento");
  const fs::path p = base / carpeta;
  auto c = correr({"crear", "--proyecto", p.string(), "--nombre", "Muestra", "--camara",
                   "A=" + (ev.carpeta / "CamaraA").string(), "--camara", "B=" + (ev.carpeta / "CamaraB").string(),
                   "--sin-transcribir"});
  EXPECT_EQ(c.codigo, 0) << c.error;
  c = correr({"analizar", "--proyecto", p.string()});
  EXPECT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  return c;
}

}  // namespace prueba_motor
