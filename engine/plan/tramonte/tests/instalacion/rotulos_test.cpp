// A build with the engine's own neighbours labels every discard of the plan, the speech angles
// left out by the stacking included, and reads the saved table controls of the plan folder.
#include <gtest/gtest.h>

#include "ajustes/ajustes.h"
#include "herramientas/archivos.h"
#include "ostrival/camaras_mantenimiento.h"
#include "prueba/carpeta.h"
#include "rechazos/rechazos.h"
#include "ruvo/arranque_corte.h"
#include "tramonte/apilado.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

Json comp(const char* medida, double valor, double limite, const char* sentido) {
  return Json{{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}};
}

Json angulo(const std::string& vf, const std::string& cam) {
  return {{"video_file", vf}, {"is_speech", true}, {"camera_id", cam}, {"absolute_start", 0.0}, {"start", 0.0},
          {"end", 100.0}, {"duration", 100.0}, {"section", "ceremonia"}};
}

TEST(Rotulos, CadaDescarteDelPlanLlevaSuRotulo) {
  ServiciosCorte v = con_etapas_propias(ruvo::servicios_del_corte(ostrival::detector_del_analisis()));
  ASSERT_TRUE(v.etapas.rotulo && v.apilado.rotulo && v.proyecto.ajustes_leer);
  // The cut's own stages stand aside: the selection leaves its discards, the last step lays two
  // angles of one speech whose sync is not to be trusted.
  const Json descartes = Json::array({
      {{"video_file", "/c/A.mp4"}, {"start", 1.0}, {"end", 4.0}, {"reason", "ventana_mala"}, {"detail", "desenfocado"},
       {"exceso", comp("nitidez", 41, 50, "menor")}},
      {{"video_file", "/c/A.mp4"}, {"start", 5.0}, {"end", 6.5}, {"reason", "quality_or_motion"}, {"quality", "too_short"},
       {"falla", comp("duracion", 1.5, 2.0, "menor")}},
      {{"video_file", "/c/B.mp4"}, {"start", 0.0}, {"end", 3.0}, {"reason", "limite_por_clip"}},
      {{"video_file", "/c/B.mp4"}, {"start", 9.0}, {"end", 12.0}, {"reason", "low_score"}, {"grupo", "viejo"}},
  });
  v.etapas.seleccion = [&](Corrida& c) { c.all_discards = descartes; };
  v.etapas.calidad = {};
  v.etapas.armado = {};
  v.etapas.fuera_de_tramo = {};
  v.etapas.razones = {};
  Json fa = Json::object();
  v.etapas.finales = [&](Corrida&, Json& plan) {
    plan["timeline"] = Json::array({angulo("/c/V1.mp4", "a"), angulo("/c/V2.mp4", "b")});
    _apilar_discursos(v.apilado, plan, fa, {});
  };
  ServiciosApilado& sv = v.apilado;
  sv.sincronia_fina = [](const std::string&, double, const std::string&, double, double) {
    return Json{{"offset", 0.0}, {"confianza", 0.3}, {"metodo", "audio_fino"}};
  };
  sv.sincronia_por_ventanas = {};
  sv.person_prominence = {};
  sv.window_profile = [](const std::string&, double, double) { return Json{{"sharpness", 500.0}}; };

  prueba::Carpeta d;
  ajustes::guardar(d.ruta(), ajustes::PRESETS()["estricto"]);
  testing::internal::CaptureStdout();
  const Json plan = tramonte(v, fa, Json::object(), Json::object(), d / "edit_plan.json");
  testing::internal::GetCapturedStdout();

  // The saved controls of the folder built the cut.
  EXPECT_EQ(plan["controles"], ajustes::PRESETS()["estricto"]);
  const Json escrito = herramientas::leer_json(d / "edit_plan.json");
  const Json& log = escrito["discard_log"];
  ASSERT_EQ(log.size(), descartes.size() + 1);
  EXPECT_EQ(log.back()["reason"], "discurso_otro_angulo");
  EXPECT_EQ(log.back()["carpeta"], "sin_usar");
  EXPECT_EQ(log.back()["grupo"], "ya_en_discurso");
  for (const Json& r : log) {
    SCOPED_TRACE(r.dump());
    // The label's keys replace the record's own, with the values the labels give.
    const Json etiqueta = rechazos::rotulo(r);
    for (const auto& [k, x] : etiqueta.items()) EXPECT_EQ(r.at(k), x) << k;
  }
  EXPECT_EQ(log[0]["frase"], "desenfocado: le faltó 18 % de foco");
  EXPECT_EQ(log[1]["distancia"], 0.25);
  EXPECT_EQ(log[3]["grupo"], "menos_interesante");
}

}  // namespace
}  // namespace tramonte
