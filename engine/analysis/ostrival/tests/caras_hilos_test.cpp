// The analysis of generated clips writes the same footage_analysis.json (analysis times masked)
// whether the quality series counts faces on the reader's thread or on threads of its own.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analisis_igual.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "ostrival/analisis_run.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/escenas_video.h"
#include "ostrival/programa/linea.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The analysis with `hilos` face threads.
std::string analizar(const fs::path& camara, const fs::path& salida, int hilos) {
  ostrival::ajustes_escenas().hilos_caras = hilos;
  ::setenv("RUVO_CARAS_HILOS", std::to_string(hilos).c_str(), 1);
  return analisis_prueba::analizar(camara, salida);
}

TEST(CarasEnHilos, FootageAnalysisIsTheSameAsWithFacesOnTheReaderThread) {
  ostrival::fijar_salida_analisis([](const std::string&) {});
  ::setenv("RUVO_WORKERS", "1", 1);
  const fs::path raiz = prueba::carpeta("caras-hilos");
  fs::remove_all(raiz);
  const fs::path cam = raiz / "cam";
  fs::create_directories(cam);
  // Two clips with hard cuts between different pictures, one at a rate that is not whole.
  analisis_prueba::generar(cam, {{"a.mp4", "25", {{"testsrc2", 1.5}, {"mandelbrot", 1.5}, {"smptebars", 1.0}}},
                                {"b.mp4", "30000/1001", {{"testsrc", 2.0}, {"testsrc2", 2.0}}}});
  const std::string en_linea = analizar(cam, raiz / "en_linea", 0);
  const Json fa = herramientas::cargar(en_linea);
  ASSERT_EQ(fa.size(), 2u);
  for (const auto& [ruta, fila] : fa.items()) ASSERT_GE(fila["scenes"].size(), 2u) << ruta;
  for (int hilos : {1, 3}) EXPECT_EQ(analizar(cam, raiz / ("hilos" + std::to_string(hilos)), hilos), en_linea) << hilos;
  ostrival::ajustes_escenas().hilos_caras = 2;
  ::unsetenv("RUVO_CARAS_HILOS");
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
