// The analysis of generated clips writes the same footage_analysis.json (analysis times masked)
// whether the quality series counts the faces of every frame or only those its scenes pick, with
// scenes shorter and longer than the frames allowed to wait, on the reader's thread or off it.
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

// The analysis with `hilos` face threads and at most `espera` frames waiting for their scene's end.
std::string analizar(const fs::path& camara, const fs::path& salida, int hilos, long long espera) {
  ostrival::ajustes_escenas().hilos_caras = hilos;
  ostrival::ajustes_escenas().espera_caras = espera;
  ::setenv("RUVO_CARAS_HILOS", std::to_string(hilos).c_str(), 1);
  return analisis_prueba::analizar(camara, salida);
}

TEST(CarasEnEspera, FootageAnalysisIsTheSameAsCountingEveryFrame) {
  ostrival::fijar_salida_analisis([](const std::string&) {});
  ::setenv("RUVO_WORKERS", "1", 1);
  const fs::path raiz = prueba::carpeta("caras-espera");
  fs::remove_all(raiz);
  const fs::path cam = raiz / "cam";
  fs::create_directories(cam);
  // Hard cuts between different pictures: scenes from under a second to several seconds, one
  // clip at a rate that is not whole.
  analisis_prueba::generar(
      cam, {{"a.mp4", "25", {{"testsrc2", 0.8}, {"mandelbrot", 3.2}, {"smptebars", 1.3}, {"testsrc", 2.0}}},
            {"b.mp4", "30000/1001", {{"testsrc", 4.5}, {"testsrc2", 1.0}, {"mandelbrot", 2.5}}}});
  const std::string todas = analizar(cam, raiz / "todas", 2, 0);
  const Json fa = herramientas::cargar(todas);
  ASSERT_EQ(fa.size(), 2u);
  for (const auto& [ruta, fila] : fa.items()) ASSERT_GE(fila["scenes"].size(), 3u) << ruta;
  // 40 frames: the longer scenes outlast the wait
  const struct {
    int hilos;
    long long espera;
  } casos[] = {{2, ostrival::CARAS_EN_ESPERA}, {0, ostrival::CARAS_EN_ESPERA}, {2, 40}, {0, 40}};
  for (const auto& c : casos)
    EXPECT_EQ(analizar(cam, raiz / ("espera" + std::to_string(c.hilos) + "_" + std::to_string(c.espera)), c.hilos, c.espera),
              todas)
        << c.hilos << " threads, " << c.espera << " frames";
  ostrival::ajustes_escenas().hilos_caras = 2;
  ostrival::ajustes_escenas().espera_caras = ostrival::CARAS_EN_ESPERA;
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
