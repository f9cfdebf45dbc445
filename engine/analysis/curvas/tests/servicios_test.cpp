// The curve store behind the analysis' curve stage and the window profiles' curve mode, on a
// generated clip.
#include "curvas/servicios.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/video.h"
#include "curvas/almacen.h"
#include "curvas/perfiles.h"
#include "media/generador.h"
#include "herramientas/json.h"
#include "medios/rotaciones.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/servicios.h"
#include "prueba/carpeta.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/perfil_ventana.h"

namespace curvas {
namespace {

using herramientas::Json;

// Runs the analysis' curve stage with this module's services on a moving two-second clip. The
// output lines are collected in lineas_, where etapa() looks for the summary; the tests then read
// the curve the stage stored in dir_.
class Servicios : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RUVO_WORKERS", "1", 1);
    dir_ = prueba::carpeta("curvas-servicios");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    _olvidar();
    ostrival::reiniciar_pasada();
    medios::set_rotations(medios::Rotaciones{});
    ostrival::fijar_salida_analisis([this](const std::string& l) { lineas_.push_back(l); });
    servicios_.curvas = servicios_del_analisis(ostrival::get_detr_model);
    medios_prueba::Video d;
    d.duracion = 2.0;
    // Doubles the width, then crops a window of the original width that slides 40 pixels per
    // second, about 80 over the clip, so the picture moves sideways.
    d.filtro = "scale=iw*2:ih,crop=iw/2:ih:x='t*40':y=0";
    video_ = medios_prueba::video(d).string();
  }
  void TearDown() override {
    quibrano::usar_curvas(std::nullopt);
    // The output function set in SetUp captures this fixture, so it has to be replaced before the
    // fixture is destroyed.
    ostrival::fijar_salida_analisis({});
    ostrival::reiniciar_pasada();
    ::unsetenv("RUVO_WORKERS");
    _olvidar();
    fs::remove_all(dir_);
  }
  // One run of the analysis' curve stage over the clip; the stage's summary line.
  std::string etapa() {
    // Drops the lines of an earlier run; otherwise a second call would return the first run's
    // summary.
    lineas_.clear();
    const Json fa{{video_, {{"type", "video"}, {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 2.0}}})}}}};
    EXPECT_TRUE(ostrival::hay_etapa_curvas(servicios_));
    Json copia = fa;
    const auto vids = servicios_.piezas.etapa_curvas(dir_, copia, Json(), Json(), servicios_);
    EXPECT_EQ(vids, std::vector<std::string>{video_});
    for (const auto& l : lineas_)
      if (l.rfind("  → ", 0) == 0) return l;
    return "";
  }
  fs::path dir_;
  std::string video_;
  std::vector<std::string> lineas_;
  // The analysis' services with this module's curve services.
  ostrival::ServiciosAnalisis servicios_;
};

TEST_F(Servicios, LaEtapaMideYGuardaLaCurvaUnaSolaVez) {
  EXPECT_EQ(etapa(), "  → 1 curvas medidas, 0 ya estaban");
  EXPECT_TRUE(fs::exists(_ruta(dir_)));
  const auto c = cargar_curva(dir_, video_, Paso(PASO));
  ASSERT_TRUE(c);
  EXPECT_EQ(version_de(*c), VERSION);
  // The second run finds the curve by clip and step, so the two counts swap.
  EXPECT_EQ(etapa(), "  → 0 curvas medidas, 1 ya estaban");

  // The analysis' view of the stored record.
  const ostrival::AlmacenCurvas& a = servicios_.curvas.almacen;
  const ostrival::Curva g = a.cargar_curva(dir_.string(), video_, PASO);
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->paso, PASO);
  EXPECT_EQ(g->idx.size(), campo(*c, "idx").como<int>().size());
  EXPECT_EQ(a.cargar_curva(dir_.string(), video_, 0.2), nullptr);  // another step
  EXPECT_TRUE(a.sin_personas(g));                                   // measured without people
  EXPECT_FALSE(a.sin_personas(nullptr));
  // The two lists separate what is missing: the path with no curve goes to the first, and the clip
  // with a curve but no people goes to the second. With the last flag false, the second list stays
  // empty.
  const auto [medir, sin_personas] = a.pendientes_v2(dir_.string(), {video_, "/no/existe.mp4"}, PASO, true);
  EXPECT_EQ(medir, std::vector<std::string>{"/no/existe.mp4"});
  EXPECT_EQ(sin_personas, std::vector<std::string>{video_});
  EXPECT_TRUE(a.pendientes_v2(dir_.string(), {video_}, PASO, false).second.empty());
}

TEST_F(Servicios, ElPerfilDeVentanaLeeLaCurvaGuardadaSinAbrirElVideo) {
  ASSERT_EQ(etapa(), "  → 1 curvas medidas, 0 ya estaban");
  const auto c = cargar_curva(dir_, video_, Paso(PASO));
  ASSERT_TRUE(c);
  // Computed straight from the stored curve, so the equality below shows that window_profile used
  // the same data for the same window.
  const WindowProfile esperado = perfil_desde_curva(*c, 0.4, 1.6);
  ASSERT_FALSE(esperado.empty());

  quibrano::usar_curvas(dir_.string(), almacen_perfiles());
  // Resets the count so that it covers only the profile call; the stage before it had to open the
  // clip to measure it.
  config::reiniciar_aperturas();
  const quibrano::PerfilPtr p = quibrano::window_profile(video_, 0.4, 1.6);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, esperado);
  EXPECT_EQ(config::aperturas_texto().rfind("[Aperturas] video: 0", 0), 0u) << config::aperturas_texto();

  // Without the curve mode the same clip is read from the file.
  quibrano::usar_curvas(std::nullopt);
  // Asks for a different window, 0.2 to 1.8, so a profile remembered for 0.4 to 1.6 could not
  // answer it. The count was zero until here, so any opening comes from this call.
  EXPECT_FALSE(quibrano::window_profile(video_, 0.2, 1.8)->empty());
  EXPECT_NE(config::aperturas_texto().rfind("[Aperturas] video: 0", 0), 0u) << config::aperturas_texto();
}

}  // namespace
}  // namespace curvas
