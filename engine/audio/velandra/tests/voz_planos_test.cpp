#include <gtest/gtest.h>

#include "prueba/carpeta.h"
#include "velandra/fina_vecinos.h"
#include "velandra/voz_planos.h"

namespace velandra {
namespace {

using Rutas = std::set<std::string>;

// A data folder with readable analysis and transcripts and one speech the user keeps whole.
struct DatosDeVoz : ::testing::Test {
  void SetUp() override {
    c.escribir("footage_analysis.json", "{}");
    c.escribir("transcripts.json", "{}");
    c.escribir("speech_overrides.json", R"({"files": {"/v/b.mp4": true, "/v/c.mp4": false}})");
  }
  prueba::Carpeta c;
};

TEST_F(DatosDeVoz, LosDiscursosAManoVienenDeLosVecinosDeLaCorrida) {
  const proyecto::ArchivosAMano a_mano = [](const std::filesystem::path&) { return Rutas{"/v/a.mp4"}; };
  struct Caso {
    const char* nombre;
    proyecto::ArchivosAMano hook;
    Rutas esperado;
  };
  for (const auto& caso : std::vector<Caso>{{"sin discursos a mano", nullptr, {"/v/b.mp4"}},
                                            {"con discursos a mano", a_mano, {"/v/a.mp4", "/v/b.mp4"}}}) {
    Vecinos v;
    v.archivos_a_mano = caso.hook;
    EXPECT_EQ(clips_de_voz(c.ruta(), true, v), caso.esperado) << caso.nombre;
    EXPECT_EQ(clips_de_voz(c.ruta(), false, v), caso.esperado) << caso.nombre;
    EXPECT_EQ(clips_de_voz_con(c.ruta(), true, caso.hook), caso.esperado) << caso.nombre;
    // The real neighbours keep the run's own files.
    EXPECT_EQ(clips_de_voz(c.ruta(), true, con_reales(v)), caso.esperado) << caso.nombre;
  }
  // The plain form knows of no hand-marked speech.
  EXPECT_EQ(clips_de_voz(c.ruta()), (Rutas{"/v/b.mp4"}));
  // Without the transcripts nothing is told: every clip is measured.
  std::filesystem::remove(c / "transcripts.json");
  EXPECT_EQ(clips_de_voz_con(c.ruta(), true, a_mano), std::nullopt);
}

}  // namespace
}  // namespace velandra
