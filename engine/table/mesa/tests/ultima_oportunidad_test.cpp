// A take's last-chance shot on the table: the plan builder's own assembly places it for a take
// that gave no shot, the table marks its row, and the decision lets it go once another row of
// that take gets in, as a rebuild rescues only a take without a shot of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "filas/plan.h"
#include "herramientas/json.h"
#include "mesa/mesa.h"
#include "prueba/carpeta.h"
#include "tramonte/calidad.h"
#include "tramonte/ensamblado.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/tramonte.h"

namespace {

using herramientas::Json;

const char* const kToma = "/c/A.mp4";
const char* const kOtra = "/c/B.mp4";

// The plan the builder writes when its selection gives B a shot and A none: A's stretch 2-7 left
// for its score (the last chance forgives it), 20-25 for a bad window. The builder's assembly
// rescues A, its reasons stage gives the rows their ratios (the window's movement just over the
// recommended limit).
Json plan_con_ultima_oportunidad() {
  const prueba::Carpeta dir("mesa-ultima");
  Json fa = Json::object();
  for (const char* v : {kToma, kOtra})
    fa[v] = {{"type", "video"},
             {"metadata", {{"fps", 25.0}, {"duration_seconds", 30.0}}},
             {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 30.0}, {"scene_index", 0}, {"score", 40}}})}};
  tramonte::ServiciosCorte s;
  s.reloj = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); };
  s.medidas.perfil = [](const std::string&, double, double) { return Json{{"sharpness", 900.0}, {"shake", 2.0}}; };
  s.etapas.seleccion = [](tramonte::Corrida& c) {
    const Json clip = {{"video_file", kOtra}, {"scene_type", "general"}, {"in_point", 2.0}, {"out_point", 7.0},
                       {"estimated_duration", 5.0}, {"score", 50}, {"reason", "score=50"},
                       {"segments", Json::array({{{"start", 2.0}, {"end", 7.0}, {"score", 50}}})}};
    c.clips_cronologicos = Json::array({clip});
    c.all_discards = Json::array(
        {{{"video_file", kToma}, {"scene_index", 0}, {"section", "general"}, {"reason", "low_score"}, {"start", 2.0},
          {"end", 7.0}, {"score", 30}, {"duration", 5.0}},
         {{"video_file", kToma}, {"scene_index", 0}, {"section", "general"}, {"reason", "ventana_mala"},
          {"quality", "blurry"}, {"start", 20.0}, {"end", 25.0}, {"score", 45}, {"duration", 5.0}}});
  };
  s.etapas.armado = tramonte::etapa_ensamblado;
  s.etapas.razones = tramonte::etapa_razones;
  // The builder prints its progress lines.
  testing::internal::CaptureStdout();
  Json plan = tramonte::tramonte(s, fa, Json::object(), Json::object(), dir.ruta() / "edit_plan.json");
  testing::internal::GetCapturedStdout();
  return plan;
}

const mesa::Indice kIndice = {{kToma, 0}, {kOtra, 1}};

TEST(UltimaOportunidad, LaFilaQueLaTomaRecibePorUltimaOportunidadQuedaMarcada) {
  const Json plan = plan_con_ultima_oportunidad();
  std::size_t rescatadas = 0;
  for (const Json& q : filas::linea(plan)) rescatadas += filas::Tramo(q).video() == kToma ? 1 : 0;
  ASSERT_EQ(rescatadas, 1u) << plan.dump();
  const Json filas = mesa::planos_del_plan_de(plan, {}, kIndice, 2.0);
  ASSERT_EQ(filas.size(), 3u) << filas.dump();
  for (const Json& f : filas) {
    const bool ultima = f["a"] == 0 && f["e"] == true;
    EXPECT_EQ(f.value(mesa::kUltimaOportunidad, Json()), ultima ? Json(true) : Json()) << f.dump();
  }
}

// At the cut's controls the last chance stays; a looser movement lets A's discard in and the last
// chance leaves, as the rebuild gives it none; B's shot stays throughout.
TEST(UltimaOportunidad, SaleCuandoOtraFilaDeSuTomaEntra) {
  const Json filas = mesa::planos_del_plan_de(plan_con_ultima_oportunidad(), {}, kIndice, 2.0);
  std::string ultima, descarte, otra;
  for (const Json& f : filas) (f["a"] == 1 ? otra : f["e"] == true ? ultima : descarte) = f["id"].get<std::string>();
  const Json recomendado = {{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 0.5}, {"dur", 0.5}, {"frag", 3}, {"cont", 1}};
  const Json m = {{"durMin", 2.0}, {"ajustes", recomendado}, {"planos", filas}};
  struct Caso {
    double mov;
    std::set<std::string> ids;
  };
  for (const Caso& k : {Caso{0.5, {ultima, otra}}, Caso{0.65, {descarte, otra}}}) {
    Json ctl = recomendado;
    ctl["mov"] = k.mov;
    EXPECT_EQ(mesa::decidir(m, ctl, Json::array()), k.ids) << k.mov;
  }
}

}  // namespace
