// The builder's own stages beside a program's services: a program that brought its own selection
// builds with it, and the speech angles the stacking leaves out carry the stages' label unless the
// stacking has its own.
#include <gtest/gtest.h>

#include <string>

#include "carpeta.h"
#include "herramientas/json.h"
#include "prueba/captura.h"
#include "tramonte/apilado.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;

// A selection that puts one shot of /v/propio.mp4 into the cut and its rows.
void seleccion_propia(Corrida& c) {
  const Json clip = {{"video_file", "/v/propio.mp4"}, {"scene_type", "ceremony"}, {"in_point", 1.0}, {"out_point", 3.0},
                     {"estimated_duration", 2.0}, {"score", 60}, {"reason", ""}, {"transcript_excerpt", ""}};
  c.sections = Json::array({{{"section", "ceremony"}, {"clip_count", 1}, {"estimated_duration", 2.0},
                             {"target_duration", 30}, {"clips", Json::array({clip})}}});
  c.clips_cronologicos = Json::array({clip});
  c.filas = {{clip, {{"start", 1.0}, {"end", 3.0}}}};
}

TEST(ServiciosCorte, UnaSeleccionPropiaSeQuedaConSusEtapas) {
  ServiciosCorte s;
  s.etapas.seleccion = seleccion_propia;
  const ServiciosCorte r = con_etapas_propias(s);
  // The joining would settle the rows again from the builder's own selection's leftovers: it stays out.
  EXPECT_FALSE(r.etapas.armado);
  EXPECT_TRUE(r.etapas.calidad && r.etapas.fuera_de_tramo && r.etapas.razones);
  Carpeta d;
  Json fa = {{"/v/propio.mp4", {{"type", "video"}, {"metadata", {{"duration_seconds", 10.0}}},
                                {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 10.0}}})}}}};
  Json plan;
  prueba::salida_de([&] { plan = tramonte(r, fa, Json::object(), Json::object(), d / "edit_plan.json"); });
  ASSERT_EQ(plan["timeline"].size(), 1u) << plan.dump();
  EXPECT_EQ(plan["timeline"][0]["video_file"], "/v/propio.mp4");
  EXPECT_EQ(plan["timeline"][0]["start"], 1.0);
  EXPECT_EQ(plan["timeline"][0]["end"], 3.0);
}

Json angulo(const std::string& vf, const std::string& cam) {
  return {{"video_file", vf}, {"is_speech", true}, {"camera_id", cam}, {"absolute_start", 0.0}, {"start", 0.0},
          {"end", 100.0}, {"duration", 100.0}, {"section", "ceremonia"}};
}

TEST(ServiciosCorte, ElAnguloQueQuedaFueraLlevaElRotuloDeLasEtapasOElSuyo) {
  struct Caso {
    const char* nombre;
    bool propio;  // the stacking brings its own label
    const char* grupo;
  };
  for (const Caso& caso : {Caso{"de las etapas", false, "de_las_etapas"}, Caso{"propio", true, "del_apilado"}}) {
    ServiciosCorte s;
    s.etapas.rotulo = [](const Json&) { return Json{{"grupo", "de_las_etapas"}}; };
    if (caso.propio) s.apilado.rotulo = [](const Json&) { return Json{{"grupo", "del_apilado"}}; };
    ServiciosCorte r = con_etapas_propias(s);
    // Two angles of one speech whose sync is not to be trusted: the second leaves the cut.
    r.apilado.sincronia_fina = [](const std::string&, double, const std::string&, double, double) {
      return Json{{"offset", 0.0}, {"confianza", 0.3}, {"metodo", "audio_fino"}};
    };
    r.apilado.sincronia_por_ventanas = {};
    r.apilado.person_prominence = {};
    r.apilado.window_profile = [](const std::string&, double, double) { return Json{{"sharpness", 500.0}}; };
    Json plan = {{"timeline", Json::array({angulo("/c/V1.mp4", "a"), angulo("/c/V2.mp4", "b")})}};
    prueba::salida_de([&] { _apilar_discursos(r.apilado, plan, Json::object(), {}); });
    ASSERT_EQ(plan["discard_log"].size(), 1u) << caso.nombre;
    EXPECT_EQ(plan["discard_log"][0]["reason"], "discurso_otro_angulo") << caso.nombre;
    EXPECT_EQ(plan["discard_log"][0]["grupo"], caso.grupo) << caso.nombre;
  }
}

}  // namespace
}  // namespace tramonte
