// The analysis of generated clips writes the same footage_analysis.json (analysis times masked)
// whether frames past the wait are let go when no end of their scene can pick them or not, and as
// counting every frame; the stored series holds a count at every pick of every scene, with fewer
// frames counted.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analisis_igual.h"
#include "herramientas/json.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/escenas_video.h"
#include "ostrival/programa/linea.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

struct Serie {
  long long contadas = 0;  // frames with a count
  long long faltan = 0;    // picks of the written scenes without one
};

// The stored series of each clip against the scenes footage_analysis.json lists for it.
std::vector<Serie> series(const std::string& texto) {
  std::vector<Serie> r;
  const Json fa = herramientas::cargar(texto);
  for (const auto& [ruta, fila] : fa.items()) {
    const auto s = ostrival::serie_de(ruta);
    EXPECT_NE(s, nullptr) << ruta;
    if (!s) continue;
    Serie x;
    x.contadas = std::count_if(s->caras.begin(), s->caras.end(), [](int c) { return c >= 0; });
    // the file keeps times to the millisecond; the scenes were measured at whole frames
    auto cuadro = [&](const Json& t) { return std::nearbyint(t.get<double>() * s->fps) / s->fps; };
    for (const auto& e : fila["scenes"]) {
      const auto [picks, n] = s->seleccion(cuadro(e["start_time"]), cuadro(e["end_time"]));
      for (long long p : picks)
        if (p >= s->cuadros() || s->caras[static_cast<size_t>(p)] < 0) ++x.faltan;
    }
    r.push_back(x);
  }
  return r;
}

std::string analizar(const fs::path& camara, const fs::path& salida, long long espera, bool poda) {
  ostrival::ajustes_escenas().espera_caras = espera;
  ostrival::ajustes_escenas().poda_caras = poda;
  return analisis_prueba::analizar(camara, salida);
}

TEST(CarasPodaAnalisis, FootageAnalysisIsTheSameAndEveryPickIsCounted) {
  ostrival::fijar_salida_analisis([](const std::string&) {});
  ::setenv("RUVO_WORKERS", "1", 1);
  const fs::path raiz = prueba::carpeta("caras-poda");
  fs::remove_all(raiz);
  const fs::path cam = raiz / "cam";
  // one clip without cuts, one with scenes much longer than the wait, at a rate that is not whole
  analisis_prueba::generar(cam, {{"a.mp4", "30", {{"testsrc2", 12.0}}, 320, 180},
                                 {"b.mp4", "30000/1001", {{"testsrc", 7.5}, {"smptebars", 1.0}, {"testsrc2", 5.0}}, 320, 180}});
  const std::string todas = analizar(cam, raiz / "todas", 0, true);
  const std::string sin_poda = analizar(cam, raiz / "sin_poda", 40, false);
  const std::vector<Serie> antes = series(sin_poda);
  const std::string con_poda = analizar(cam, raiz / "con_poda", 40, true);
  const std::vector<Serie> ahora = series(con_poda);
  EXPECT_EQ(sin_poda, todas);
  EXPECT_EQ(con_poda, todas);
  ASSERT_EQ(ahora.size(), 2u);
  ASSERT_EQ(antes.size(), 2u);
  for (size_t i = 0; i < ahora.size(); ++i) {
    EXPECT_EQ(ahora[i].faltan, 0) << i;
    EXPECT_EQ(antes[i].faltan, 0) << i;
    EXPECT_LT(ahora[i].contadas, antes[i].contadas) << i;
  }
  ostrival::ajustes_escenas().espera_caras = ostrival::CARAS_EN_ESPERA;
  ostrival::ajustes_escenas().poda_caras = true;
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
