// The plan's last steps with the engine's own neighbours: the recorder audio of the plan folder
// goes under the speech shot it covers.
#include "tramonte/finales.h"

#include <gtest/gtest.h>

#include "media/generador.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "velandra/resultados.h"

namespace tramonte {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Builds the saved record of a recording anchored at epoch 995.0 and lasting 20 s, so it covers
// 995 to 1015 on the shots' absolute clock. The factor of 1.0 leaves that span unstretched.
Json grabacion(const fs::path& copia) {
  return {{"clase", "voz"},
          {"duracion_s", 20.0},
          {"nivel_db", -28.0},
          {"anclaje", {{"estado", "anclado"}, {"epoch", 995.0}}},
          {"sincronia", {{"estado", "fino"}, {"epoch", 995.0}, {"camaras", {"A001"}}, {"saltos", Json::array()}}},
          {"audio_corregido", copia.string()},
          {"factor_copia", 1.0}};
}

// Each shot takes 2 s of its video, from 0.5 to 2.5; the tests vary just its absolute start and
// its speech flag.
Json plano(const fs::path& video, double absoluto, bool habla) {
  return {{"video_file", video.string()}, {"start", 0.5}, {"end", 2.5}, {"absolute_start", absoluto}, {"is_speech", habla}};
}

TEST(Finales, ElMicrofonoVaBajoElPlanoDeVozQueCubre) {
  prueba::Entorno solo_voz("RUVO_MIC_SOLO_VOZ", "0");
  prueba::Carpeta d;
  fs::create_directories(d / "velandra");
  medios_prueba::Grabacion g;
  g.duracion = 20.0;
  fs::copy_file(medios_prueba::wav(g), d / "velandra" / "Z0001_corregido.wav");
  Json fichas = {{(d / "audio" / "Z0001.WAV").string(), grabacion(d / "velandra" / "Z0001_corregido.wav")}};
  // Saving under the plan folder is the link to the step below, which gets that folder in
  // `c.carpeta` and an empty footage analysis.
  velandra::guardar_velandra(d.ruta(), fichas, (d / "audio").string());

  Json fa = Json::object();
  Corrida c;
  // The run keeps a pointer, so `fa` has to outlive the call.
  c.footage_analysis = &fa;
  c.carpeta = d.ruta();
  // The speech shot inside the recording, a non-speech shot inside it, a speech shot after it.
  Json plan = {{"timeline", {plano(d / "A001.mp4", 1000.5, true), plano(d / "A001.mp4", 1003.0, false),
                             plano(d / "A001.mp4", 2000.0, true)}}};
  testing::internal::CaptureStdout();
  microfonos_del_plan(c, plan);
  const std::string salida = testing::internal::GetCapturedStdout();
  const Json& t = plan["timeline"];
  // This has to stop the test on failure: `t` is const, and reading a missing key of a const Json
  // with [] is undefined.
  ASSERT_TRUE(t[0].contains("velandra")) << t.dump(2);
  EXPECT_EQ(t[0]["velandra"]["archivo"], (d / "velandra" / "Z0001_corregido.wav").string());
  EXPECT_FALSE(t[1].contains("velandra"));
  EXPECT_FALSE(t[2].contains("velandra"));
  EXPECT_NE(salida.find("  [Audio] el audio de micrófonos entra en 1 plano(s) de discurso\n"), std::string::npos) << salida;
}

TEST(Finales, SinGrabacionesNadaCambiaNiSeImprime) {
  prueba::Carpeta d;
  Json fa = Json::object();
  Corrida c;
  c.footage_analysis = &fa;
  c.carpeta = d.ruta();
  // The same shot that gets the microphone in the test above, so the absence of saved recordings
  // is what makes the difference.
  Json plan = {{"timeline", {plano(d / "A001.mp4", 1000.5, true)}}};
  const Json antes = plan;
  testing::internal::CaptureStdout();
  microfonos_del_plan(c, plan);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(plan, antes);
}

}  // namespace
}  // namespace tramonte
