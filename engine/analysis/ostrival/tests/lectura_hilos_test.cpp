// The analysis of generated clips writes the same footage_analysis.json (analysis times masked)
// whatever the number of threads the single read's ffmpeg child decodes and scales with.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analisis_igual.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "ostrival/analisis_run.h"
#include "ostrival/escenas_video.h"
#include "ostrival/programa/linea.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The analysis with RUVO_LECTURA_HILOS at `hilos` (none: the reader's share of the cores).
std::string analizar(const fs::path& camara, const fs::path& salida, const char* hilos) {
  if (hilos) ::setenv("RUVO_LECTURA_HILOS", hilos, 1);
  else ::unsetenv("RUVO_LECTURA_HILOS");
  return analisis_prueba::analizar(camara, salida);
}

TEST(LecturaEnHilos, FootageAnalysisDoesNotDependOnTheReaderThreads) {
  ostrival::fijar_salida_analisis([](const std::string&) {});
  ::setenv("RUVO_WORKERS", "1", 1);
  const fs::path raiz = prueba::carpeta("lectura-hilos");
  fs::remove_all(raiz);
  const fs::path cam = raiz / "cam";
  fs::create_directories(cam);
  // Hard cuts between different pictures; a 720p H.264 clip (halved in the graph) and a small HEVC
  // one at a rate that is not whole.
  analisis_prueba::generar(cam, {{"a.mp4", "25", {{"testsrc2", 1.5}, {"mandelbrot", 1.5}, {"smptebars", 1.0}}, 1280, 720},
                                {"b.mp4", "30000/1001", {{"testsrc", 2.0}, {"testsrc2", 2.0}}, 640, 360,
                                 medios_prueba::Codec::hevc}});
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
