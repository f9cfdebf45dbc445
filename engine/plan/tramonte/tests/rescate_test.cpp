// The last-chance rescue on a fake per-second profiler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "carpeta.h"
#include "filas/plan.h"
#include "perfilador_falso.h"
#include "proyecto/descartes.h"
#include "tramonte/calidad.h"
#include "tramonte/ensamblado.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using tramonte_prueba::PerfiladorFalso;
using tramonte_prueba::salida_de;

Json desc(const std::string& v, double a, double b) {
  return {{"video_file", v}, {"start", a}, {"end", b}, {"duration", b - a}};
}

class Rescate : public testing::Test {
 protected:
  void SetUp() override {
    auto escenas = [](std::vector<std::pair<double, double>> t) {
      Json r = Json::array();
      for (std::size_t i = 0; i < t.size(); ++i)
        r.push_back({{"start_time", t[i].first}, {"end_time", t[i].second}, {"scene_index", i}, {"score", 40 + i},
                     {"motion_score", 12.345}});
      return r;
    };
    fa = Json::object();
    fa["/v/r1.mp4"] = {{"scenes", escenas({{0, 10}, {12, 30}})}};
    Json ret = escenas({{0, 0.9}, {0.9, 1.7}, {1.7, 2.4}});
    for (Json& s : ret) {
      s["video_rotation"] = 90;
      s["clip_width"] = 1080;
      s["clip_height"] = 1920;
    }
    fa["/v/retrato.mp4"] = {{"scenes", ret}};
    fa["/v/roto.mp4"] = {{"scenes", escenas({{0, 10}})}};
    fa["/v/foto.jpg"] = {{"type", "photo"}, {"scenes", escenas({{0, 4}})}};
    fa["/v/cub.mp4"] = {{"scenes", escenas({{0, 10}})}};
    fa["/v/vacio.mp4"] = {{"metadata", {{"video_rotation", 270}, {"width", 1080}, {"height", 1920}}},
                          {"scenes", escenas({{0, 10}})}};
    fa["/v/borroso.mp4"] = {{"scenes", escenas({{0, 10}})}};
    fa["/v/corto.mp4"] = {{"scenes", escenas({{0, 0.5}})}};
    fa["/v/sacudido.mp4"] = {{"scenes", escenas({{0, 10}})}};
    fa["/v/sin_escenas.mp4"] = {{"scenes", Json::array()}};
    fa["/v/texto"] = "no es una fila";

    for (const char* v : {"/v/r1.mp4", "/v/retrato.mp4", "/v/roto.mp4", "/v/cub.mp4", "/v/vacio.mp4", "/v/borroso.mp4",
                          "/v/corto.mp4", "/v/sacudido.mp4"})
      f.bueno(v, 30);
    f.rotos = {"/v/roto.mp4"};
    for (auto& s : f.archivos["/v/vacio.mp4"]) s = {550.0, 20.0};
    for (auto& s : f.archivos["/v/borroso.mp4"]) s = {549.9, 2.0};
    for (auto& s : f.archivos["/v/sacudido.mp4"]) s = {900.0, 20.1};
    for (int i = 5; i < 8; ++i) f.archivos["/v/r1.mp4"][i] = {600, 2};
    for (int i = 28; i < 29; ++i) f.archivos["/v/r1.mp4"][i] = {5000, 0};  // the sharpest, but 7th in length

    // r1's discards by length: 12-24 (12 s), 5-8, 2-4, 26-27.5, 0-1, 25-26, 28-28.9 (7th), 29-29.5 (too short).
    discards = Json::array({desc("/v/r1.mp4", 0, 1), desc("/v/r1.mp4", 12, 24), desc("/v/r1.mp4", 2, 4), desc("/v/r1.mp4", 5, 8),
                            desc("/v/r1.mp4", 25, 26), desc("/v/r1.mp4", 26, 27.5), desc("/v/r1.mp4", 28, 28.9),
                            desc("/v/r1.mp4", 29, 29.5), desc("/v/roto.mp4", 1, 4)});
    seleccion = Json::array({{{"video_file", "/v/cub.mp4"}, {"segments", Json::array({{{"start", 0}, {"end", 2}}})}},
                             {{"video_file", "/v/vacio.mp4"}, {"segments", Json::array()}}});
  }
  PerfiladorFalso f;
  Json fa, discards, seleccion;
};

TEST_F(Rescate, EachLostTakeEntersWithItsBestSpan) {
  const Json sel_antes = seleccion, desc_antes = discards;
  Json r;
  const std::string log = salida_de([&] { r = _ultima_oportunidad(fa, seleccion, discards, 5.0, f.medidas()); });
  EXPECT_EQ(seleccion, sel_antes);
  EXPECT_EQ(discards, desc_antes);
  ASSERT_EQ(r.size(), 3u);
  // The longest of equal quality wins, measured over its first max_b seconds.
  EXPECT_EQ(r[0].dump(),
            R"({"video_file":"/v/r1.mp4","scene_index":1,"scene_start":12.0,"scene_end":17.0,"scene_type":"detail","is_photo":false,)"
            R"("in_point":12.0,"out_point":17.0,"estimated_duration":5.0,"segments":[{"start":12.0,"end":17.0,"score":null,)"
            R"("reason":"última oportunidad","rescatado":true}],"reason":"última oportunidad: la toma no aportaba ningún plano",)"
            R"("score":41,"score_breakdown":{},"blur_score":0,"motion_score":12.3,"face_count":0,"quality":"good","stable_segments":[],)"
            R"("transcript_excerpt":"","is_speech":false,"video_rotation":0,"clip_width":1920,"clip_height":1080})");
  // Without discards: the opening of the take; a portrait take keeps its nearest scene's size.
  EXPECT_EQ(r[1]["video_file"], "/v/retrato.mp4");
  EXPECT_EQ(r[1]["in_point"], 0.0);
  EXPECT_EQ(r[1]["out_point"], 2.4);
  EXPECT_EQ(r[1]["video_rotation"], 90);
  EXPECT_EQ(r[1]["clip_width"], 1080);
  EXPECT_EQ(r[1]["clip_height"], 1920);
  // Limits are inclusive; scenes without the size take the file's metadata.
  EXPECT_EQ(r[2]["video_file"], "/v/vacio.mp4");
  EXPECT_EQ(r[2]["video_rotation"], 270);

  // r1: six candidates measured and the final one repeats the winner's span; the 7th never.
  std::vector<std::pair<double, double>> r1;
  for (const auto& [v, a, b] : f.llamadas())
    if (v == "/v/r1.mp4") r1.emplace_back(a, b);
  EXPECT_EQ(r1, (std::vector<std::pair<double, double>>{{12, 17}, {5, 8}, {2, 4}, {26, 27.5}, {0, 1}, {25, 26}, {12, 17}}));

  EXPECT_EQ(log, "  [Cobertura] revisando 7 toma(s) que no aportaron ningún plano…\n"
                 "  [Plan] roto.mp4: ventana sin medir (lectura fallida)\n"
                 "    [Cobertura] 5/7\n"
                 "    [Cobertura] 7/7\n"
                 "  [Cobertura] 3 toma(s) entran con su mejor tramo — si no, se perdían enteras: r1, retrato, vacio\n");
}

TEST_F(Rescate, AlsoAfterThePoolMerges) {
  // The merges work on copies of the scene records: the analysis keeps its scenes' sizes.
  Piscina pool;
  for (const Json& s : fa["/v/retrato.mp4"]["scenes"]) pool.push_back({"/v/retrato.mp4", s, Json::object()});
  const Medidas m = f.medidas();
  pool = _merge_short_scenes(_merge_narrative_scenes(pool, {"speech"}), 2.0, m);
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool[0].escena["video_rotation"], 90);
  Json solo = {{"/v/retrato.mp4", fa["/v/retrato.mp4"]}};
  Json r;
  salida_de([&] { r = _ultima_oportunidad(solo, Json::array(), Json::array(), 5.0, m); });
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["video_rotation"], 90);
  EXPECT_EQ(r[0]["clip_height"], 1920);
}

TEST_F(Rescate, DebugLinesAndNothingPendingPrintsNothing) {
  setenv("RUVO_DEBUG_RESCATE", "0", 1);
  Json solo = {{"/v/corto.mp4", fa["/v/corto.mp4"]}, {"/v/nada.mp4", {{"scenes", {{{"start_time", 0}, {"end_time", 3}}}}}}};
  const std::string log = salida_de([&] { _ultima_oportunidad(solo, Json::array(), Json::array(), 5.0, f.medidas()); });
  unsetenv("RUVO_DEBUG_RESCATE");
  EXPECT_EQ(log, "  [Cobertura] revisando 2 toma(s) que no aportaron ningún plano…\n"
                 "    [rescate] candidata corto\n"
                 "    [Cobertura] 2/2\n"
                 "    [rescate] candidata nada\n"
                 "    [rescate] nada 0.00-3.00 sharp=None shake=None\n");
  Json cubiertas = Json::array({{{"video_file", "/v/corto.mp4"}, {"segments", {{{"start", 0}, {"end", 1}}}}},
                                {{"video_file", "/v/nada.mp4"}, {"segments", {{{"start", 0}, {"end", 1}}}}}});
  EXPECT_EQ(salida_de([&] { EXPECT_TRUE(_ultima_oportunidad(solo, cubiertas, Json::array(), 5.0, f.medidas()).empty()); }), "");
}

// A quick rebuild rescues only the takes of the cut it replaces, each with the floor the table
// gives it back, blurred or shaken as that span may be.
TEST_F(Rescate, ConPisoSoloEntranLasTomasDelCorteConSuPiso) {
  const Json piso = {{"/v/borroso.mp4", {2.0, 6.5}}, {"/v/sacudido.mp4", {1.0, 9.0}}, {"/v/cub.mp4", {0.0, 5.0}}};
  Json r;
  salida_de([&] { r = _ultima_oportunidad(fa, seleccion, discards, 5.0, f.medidas(), piso); });
  std::map<std::string, std::pair<double, double>> tramos;
  for (const Json& c : r) {
    ASSERT_EQ(c["segments"].size(), 1u);
    EXPECT_EQ(c["segments"][0]["piso"], true);
    tramos[c["video_file"].get<std::string>()] = {c["in_point"].get<double>(), c["out_point"].get<double>()};
  }
  const std::map<std::string, std::pair<double, double>> esperado = {{"/v/borroso.mp4", {2.0, 6.5}},
                                                                     {"/v/sacudido.mp4", {1.0, 6.0}}};
  EXPECT_EQ(tramos, esperado);
  // An empty floor (a cut with no shots) rescues nothing; without one the rescue is the usual.
  EXPECT_TRUE(salida_de([&] { r = _ultima_oportunidad(fa, seleccion, discards, 5.0, f.medidas(), Json::object()); }) != "");
  EXPECT_TRUE(r.empty());
  salida_de([&] { r = _ultima_oportunidad(fa, seleccion, discards, 5.0, f.medidas()); });
  EXPECT_FALSE(r.empty());
  for (const Json& c : r) EXPECT_FALSE(c["segments"][0].contains("piso"));
}

// The floor of each take of a cut: its row with measured reasons of highest score, the longer on a
// tie, the first listed after that; takes out of the cut have none.
TEST(PisoDelCorte, LaMejorFilaMedidaDeCadaTomaDelCorte) {
  const auto fila = [](const char* v, double a, double b, Json sc, Json exi) {
    Json q = {{"video_file", v}, {"start", a}, {"end", b}};
    if (!sc.is_null()) q["puntaje"] = sc;
    if (!exi.is_null()) q["r"] = {{"mov", 0.1}, {"foc", 0.1}, {"luz", 0.1}, {"exi", exi}};
    return q;
  };
  struct Caso {
    const char* nombre;
    Json timeline, discards, esperado;
  };
  const std::vector<Caso> casos = {
      {"mayor puntaje, aunque sea un descarte", Json::array({fila("a", 0, 5, 30, 0.8)}),
       Json::array({fila("a", 6, 11, 40, 0.9), fila("a", 12, 20, 50, 9)}), {{"a", {6, 11}}}},
      {"empate: la más larga, luego la primera", Json::array({fila("a", 0, 4, 30, 0.8), fila("a", 6, 11, 30, 0.8)}),
       Json::array({fila("a", 12, 17, 30, 0.8)}), {{"a", {6, 11}}}},
      {"sin puntaje cuenta 0; sin razones no es piso", Json::array({fila("a", 0, 5, nullptr, 0.8), fila("a", 6, 11, 20, nullptr)}),
       Json::array(), {{"a", {0, 5}}}},
      {"una toma fuera del corte no tiene piso", Json::array({fila("a", 0, 5, 10, 0.5)}),
       Json::array({fila("b", 0, 5, 90, 0.5)}), {{"a", {0, 5}}}},
      {"sin corte no hay piso", Json::array(), Json::array({fila("b", 0, 5, 90, 0.5)}), Json::object()},
  };
  for (const Caso& c : casos) {
    const Json plan = {{"timeline", c.timeline}, {"discard_log", c.discards}};
    EXPECT_EQ(piso_del_corte(plan), c.esperado) << c.nombre;
  }
  EXPECT_EQ(piso_del_corte(Json("no es un plan")), Json::object());
}

// The builder's plan when its selection gives B a shot and A none: A's 2-7 left for its score (the
// last chance takes it), its 20-25 for a bad window, of a higher score. `piso`: the floor of the
// cut a quick rebuild replaces.
Json plan_con_rescate(const Json& piso = Json()) {
  const tramonte_prueba::Carpeta dir;
  Json fa = Json::object();
  for (const char* v : {"/c/A.mp4", "/c/B.mp4"})
    fa[v] = {{"type", "video"},
             {"metadata", {{"fps", 25.0}, {"duration_seconds", 30.0}}},
             {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 30.0}, {"scene_index", 0}, {"score", 40}}})}};
  ServiciosCorte s;
  s.reloj = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); };
  s.medidas.perfil = [](const std::string&, double, double) { return Json{{"sharpness", 900.0}, {"shake", 2.0}}; };
  s.etapas.seleccion = [](Corrida& c) {
    const Json clip = {{"video_file", "/c/B.mp4"}, {"scene_type", "general"}, {"in_point", 2.0}, {"out_point", 7.0},
                       {"estimated_duration", 5.0}, {"score", 50}, {"reason", "score=50"},
                       {"segments", Json::array({{{"start", 2.0}, {"end", 7.0}, {"score", 50}}})}};
    c.clips_cronologicos = Json::array({clip});
    c.all_discards = Json::array(
        {{{"video_file", "/c/A.mp4"}, {"scene_index", 0}, {"section", "general"}, {"reason", "low_score"}, {"start", 2.0},
          {"end", 7.0}, {"score", 30}, {"duration", 5.0}},
         {{"video_file", "/c/A.mp4"}, {"scene_index", 0}, {"section", "general"}, {"reason", "ventana_mala"},
          {"quality", "blurry"}, {"start", 20.0}, {"end", 25.0}, {"score", 60}, {"duration", 5.0}}});
  };
  s.etapas.armado = etapa_ensamblado;
  s.etapas.razones = etapa_razones;
  Llamada llamada;
  llamada.piso = piso;
  Json plan;
  salida_de([&] { plan = tramonte(s, fa, Json::object(), Json::object(), dir / "edit_plan.json", std::nullopt, Json::object(), llamada); });
  return plan;
}

// Take -> [start, end] of its rows in the plan's timeline.
Json tramos_de(const Json& plan) {
  Json r = Json::object();
  for (const Json& q : filas::linea(plan)) r[filas::Tramo(q).video()].push_back(Json::array({q["start"], q["end"]}));
  return r;
}

// A take the cut rescued has that rescue's span as its floor, though a measured discard of it
// scores higher; a take with a shot of its own has its best measured row. A quick rebuild over
// that floor places the same last chance again.
TEST(PisoDelCorte, UnaTomaRescatadaTieneDePisoSuUltimaOportunidad) {
  const Json plan = plan_con_rescate();
  const Json corte = tramos_de(plan);
  ASSERT_EQ(corte["/c/A.mp4"], Json::array({Json::array({2.0, 7.0})})) << plan.dump();
  ASSERT_EQ(corte["/c/B.mp4"].size(), 1u) << plan.dump();
  bool medido = false;
  for (const Json* d : proyecto::descartes_listados(plan))
    medido = medido || ((*d)["start"] == 20.0 && herramientas::miembro(herramientas::miembro(*d, "r"), "exi").is_number());
  ASSERT_TRUE(medido) << "el descarte de 20-25 tiene razones: " << plan.dump();
  const Json piso = piso_del_corte(plan);
  EXPECT_EQ(piso, Json({{"/c/A.mp4", {2.0, 7.0}}, {"/c/B.mp4", corte["/c/B.mp4"][0]}}));
  EXPECT_EQ(tramos_de(plan_con_rescate(piso)), corte);
}

}  // namespace
}  // namespace tramonte
