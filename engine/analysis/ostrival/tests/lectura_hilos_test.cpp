// The analysis of generated clips writes the same footage_analysis.json (analysis times masked)
// whatever the number of threads the single read's ffmpeg child decodes and scales with.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "ostrival/analisis_linea.h"
#include "ostrival/analisis_run.h"
#include "ostrival/escenas_video.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Runs the analysis of `camara` into `salida` with RUVO_LECTURA_HILOS at `hilos` (none: the
// reader's share of the cores); the file's text with every row's analysis time masked.
std::string analizar(const fs::path& camara, const fs::path& salida, const char* hilos) {
  if (hilos) ::setenv("RUVO_LECTURA_HILOS", hilos, 1);
  else ::unsetenv("RUVO_LECTURA_HILOS");
  ostrival::olvidar_series();
  ostrival::reiniciar_guardado();
  plataforma::limpiar_interrupcion();
  std::vector<std::string> args{"ostrival", camara.string(), "--output", salida.string(), "--no-transcribe"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(ostrival::programa(static_cast<int>(argv.size()), argv.data()), 0);
  plataforma::limpiar_interrupcion();
  Json fa = herramientas::leer_json(salida / "footage_analysis.json");
  for (auto& [ruta, fila] : fa.items()) fila["analyzed_at"] = "<ahora>";
  return herramientas::volcar(fa, herramientas::kFormaIndent2);
}

TEST(LecturaEnHilos, FootageAnalysisDoesNotDependOnTheReaderThreads) {
  ostrival::fijar_salida_analisis([](const std::string&) {});
  ::setenv("RUVO_WORKERS", "1", 1);
  const fs::path raiz = fs::temp_directory_path() / ("lectura-hilos-" + std::to_string(::getpid()));
  fs::remove_all(raiz);
  const fs::path cam = raiz / "cam";
  fs::create_directories(cam);
  // Hard cuts between different pictures; a 720p H.264 clip (halved in the graph) and a small HEVC
  // one at a rate that is not whole.
  const struct {
    const char* nombre;
    int ancho, alto;
    const char* fps;
    medios_prueba::Codec codec;
    std::vector<medios_prueba::Segmento> segmentos;
  } clips[] = {
      {"a.mp4", 1280, 720, "25", medios_prueba::Codec::h264, {{"testsrc2", 1.5}, {"mandelbrot", 1.5}, {"smptebars", 1.0}}},
      {"b.mp4", 640, 360, "30000/1001", medios_prueba::Codec::hevc, {{"testsrc", 2.0}, {"testsrc2", 2.0}}},
  };
  int i = 0;
  for (const auto& c : clips) {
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
  const std::string dos = analizar(cam, raiz / "dos", "2");
  const Json fa = herramientas::cargar(dos);
  ASSERT_EQ(fa.size(), 2u);
  for (const auto& [ruta, fila] : fa.items()) ASSERT_GE(fila["scenes"].size(), 2u) << ruta;
  EXPECT_EQ(analizar(cam, raiz / "ocho", "8"), dos);
  EXPECT_EQ(analizar(cam, raiz / "parte", nullptr), dos);
  ::unsetenv("RUVO_LECTURA_HILOS");
  ::unsetenv("RUVO_WORKERS");
  ostrival::fijar_salida_analisis({});
  fs::remove_all(raiz);
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
