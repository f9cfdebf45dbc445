// The background microphone search as the application meets it: `estado` carries its pending flag
// under `zepetal`, `medios` runs the pass when it is pending and nothing while another media run
// holds the project's media lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include "herramientas/archivos.h"
#include "media/generador.h"
#include "medios/corrida.h"
#include "prueba/carpeta.h"
#include "ruvo/tests/motor_prueba.h"
#include "velandra/resultados.h"
#include "zepetal/zepetal.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Follows the pending flag through a full cycle: false with no results, true once there is
// something to search, false after `medios` has run, and true again when an input changes.
TEST(MicrofonosDeFondo, MediosCorreLaPasadaYEstadoLaMuestra) {
  const fs::path raiz = prueba::carpeta("ruvo_fondo");
  fs::remove_all(raiz);
  const auto ev = medios_prueba::evento_muestra(raiz / "evento");
  const fs::path p = raiz / "proyecto";
  const fs::path audio = ev.audio.at(0).parent_path();
  auto crear = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "N", "--camara",
                                     "A=" + ev.camara_a.at(0).parent_path().string(), "--audio", audio.string()});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  // Uses EXPECT because a gtest ASSERT returns void and cannot be used in a lambda that returns a
  // value.
  auto estado = [&] {
    auto e = prueba_motor::correr({"estado", "--proyecto", p.string()});
    EXPECT_EQ(e.codigo, 0) << e.error;
    return e.resultado();
  };
  EXPECT_EQ(estado()["zepetal"], false);  // no microphone measurement yet

  const std::string lav = (audio / "lav.wav").string();
  velandra::guardar_velandra(p, Json{{lav, {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}}}}}},
                             audio.string());
  // The clip starts at 1010, ten seconds after the recording's epoch of 1000. With both files in
  // place the search becomes pending.
  herramientas::escribir_json(p / "footage_analysis.json",
                              Json{{ev.camara_a.at(0).string(), {{"type", "video"}, {"recording_start_time", 1010.0}}}});
  EXPECT_EQ(estado()["zepetal"], true);

  {
    // The lock lives until the end of this block, which must close before the next `medios` run
    // can do the pass.
    medios::CerrojoMedios otro(p);
    ASSERT_TRUE(otro.tomado());
    auto m = prueba_motor::correr({"medios", "--proyecto", p.string()});
    // A busy lock is not an error: the command still exits with 0, so the missing results file is
    // what shows that the pass was skipped.
    ASSERT_EQ(m.codigo, 0) << m.error;
    EXPECT_FALSE(fs::exists(p / zepetal::ARCHIVO));
  }
  auto m = prueba_motor::correr({"medios", "--proyecto", p.string()});
  ASSERT_EQ(m.codigo, 0) << m.error;
  ASSERT_TRUE(fs::exists(p / zepetal::ARCHIVO)) << m.error;
  // The saved signature must equal one computed from the project as it stands now.
  EXPECT_EQ(herramientas::leer_json(p / zepetal::ARCHIVO)["firma"], zepetal::firma(p));
  EXPECT_EQ(estado()["zepetal"], false);
  // Even an overrides file with no entries makes the finished search pending again.
  herramientas::escribir_json(p / "speech_overrides.json", Json{{"files", Json::object()}});
  EXPECT_EQ(estado()["zepetal"], true);
  fs::remove_all(raiz);
}

}  // namespace
