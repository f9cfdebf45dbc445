// Shared by the tests that compare whole analyses of generated clips: the camera folder's clips,
// and the text of footage_analysis.json with every row's analysis time masked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "media/generador.h"
#include "ostrival/analisis_run.h"
#include "ostrival/escenas_video.h"
#include "ostrival/programa/linea.h"
#include "plataforma/interrupcion.h"

namespace analisis_prueba {

namespace fs = std::filesystem;

struct Clip {
  const char* nombre;
  const char* fps;
  std::vector<medios_prueba::Segmento> segmentos;
  int ancho = 640, alto = 360;
  medios_prueba::Codec codec = medios_prueba::Codec::h264;
};

// The clips in `cam`, with sound and one minute apart.
inline void generar(const fs::path& cam, const std::vector<Clip>& clips) {
  fs::create_directories(cam);
  int i = 0;
  for (const Clip& c : clips) {
    medios_prueba::Video v;
    v.ancho = c.ancho;
    v.alto = c.alto;
    v.fps = c.fps;
    v.codec = c.codec;
    v.segmentos = c.segmentos;
    v.audio.tipo = medios_prueba::TipoAudio::seno;
    v.creacion = "2024-05-01T10:0" + std::to_string(i++) + ":00.000000Z";
    fs::copy_file(medios_prueba::video(v), cam / c.nombre);
  }
}

// Analyses `camara` into `salida` without transcription; the file's text, times masked.
inline std::string analizar(const fs::path& camara, const fs::path& salida) {
  ostrival::olvidar_series();
  ostrival::reiniciar_guardado();
  plataforma::limpiar_interrupcion();
  std::vector<std::string> args{"ostrival", camara.string(), "--output", salida.string(), "--no-transcribe"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(ostrival::programa(static_cast<int>(argv.size()), argv.data(), {}), 0);
  plataforma::limpiar_interrupcion();
  herramientas::Json fa = herramientas::leer_json(salida / "footage_analysis.json");
  for (auto& [ruta, fila] : fa.items()) fila["analyzed_at"] = "<ahora>";
  return herramientas::volcar(fa, herramientas::kFormaIndent2);
}

}  // namespace analisis_prueba
