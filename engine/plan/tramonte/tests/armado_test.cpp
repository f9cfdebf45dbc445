// The assembly stage inside a whole build: a synthetic two-day, three-camera analysis, a fake
// selection and a fake profiler; the plan's timeline, discards, coverage and music block.
#include <gtest/gtest.h>

#include "carpeta.h"
#include "perfilador_falso.h"
#include "tramonte/ensamblado.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using tramonte_prueba::PerfiladorFalso;
using tramonte_prueba::salida_de;

class Armado : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ServiciosCorte s_;
};

Json fila(const std::string& cam, int dia, Json inicio, const char* fuente, double dur) {
  Json f = {{"type", "video"}, {"camera_id", cam}, {"session_index", dia}, {"time_source", fuente},
            {"metadata", {{"fps", 25.0}, {"duration_seconds", dur}}},
            {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", dur}, {"scene_type", "dance"}}})}};
  if (!inicio.is_null()) f["recording_start_time"] = inicio;
  return f;
}

Json clip(const std::string& v, std::vector<Json> segs, Json extra = Json::object()) {
  Json c = {{"video_file", v}, {"scene_index", 0}, {"scene_type", "dance"}, {"score", 30}, {"segments", segs}};
  for (auto& [k, x] : extra.items()) c[k] = x;
  return c;
}
Json seg(double a, double b, Json score) { return {{"start", a}, {"end", b}, {"score", score}, {"reason", "highlight"}}; }

TEST_F(Armado, RowsSortedControlledCappedAndCovered) {
  Carpeta d;
  auto p = [&](const char* n) { return (d / n).string(); };
  Json fa = Json::object();
  fa[p("A0001.mp4")] = fila("cam_1", 0, 1000.0, "creation_time", 40);
  fa[p("B0001.mp4")] = fila("cam_2", 0, 1003.0, "creation_time", 40);
  fa[p("C0005.mp4")] = fila("cam_3", 0, nullptr, "mtime", 10);
  fa[p("D0001.mp4")] = fila("cam_1", 0, 2000.0, "creation_time", 10);
  fa[p("A0002.mp4")] = fila("cam_1", 1, 500.0, "creation_time", 10);
  fa[p("B0002.mp4")] = fila("cam_2", 1, 510.0, "creation_time", 10);
  fa[p("C0006.mp4")] = fila("cam_3", 1, nullptr, "mtime", 10);

  PerfiladorFalso f;
  for (const auto& [v, r] : fa.items()) f.bueno(v, 40);
  f.malo(p("D0001.mp4"), 0, 10);
  Medidas m = f.medidas();
  m.pick_window = [](const Json&, const Json&, double, bool) { return std::optional<Tramo>(); };
  s_.medidas = m;

  // The table: a longer minimum (4 s), one shot per file, shots capped at 10 s.
  s_.proyecto.ajustes_leer = [](const fs::path&) {
    return Json{{"controles", {{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 0.5}, {"dur", 0.0}, {"frag", 0}, {"cont", 2}}}};
  };
  s_.etapas.seleccion = [&](Corrida& c) {
    c.clips_cronologicos = Json::array({
        clip(p("C0006.mp4"), {seg(0, 4.5, 20)}),
        clip(p("A0001.mp4"), {seg(0, 5, 50), seg(8, 25, 60), seg(30, 33, 90)}),
        clip(p("B0001.mp4"), {{{"start", 0.0}, {"end", 30.0}, {"score", nullptr}, {"reason", "full_speech"}}}, {{"is_speech", true}}),
        clip(p("B0002.mp4"), {seg(0, 6, 20)}),
        clip(p("A0002.mp4"), {seg(0, 5, 20)}),
        clip(p("C0005.mp4"), {seg(0, 5, nullptr)}, {{"score", 40}}),
    });
    c.all_discards.push_back({{"video_file", p("D0001.mp4")}, {"start", 0.0}, {"end", 10.0}, {"duration", 10.0},
                              {"reason", "ventana_mala"}, {"detail", "blurry"}});
  };
  s_.etapas.armado = etapa_ensamblado;

  Json plan;
  const std::string log = salida_de([&] { plan = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json"); });

  std::vector<std::string> orden;
  for (const Json& e : plan["timeline"]) orden.push_back(fs::path(e["video_file"].get<std::string>()).filename().string());
  // Day 0 by the clock (rows placed by their segment starts), then by sequence; then day 1.
  EXPECT_EQ(orden, (std::vector<std::string>{"B0001.mp4", "A0001.mp4", "C0005.mp4", "A0002.mp4", "B0002.mp4", "C0006.mp4"}));
  const Json& a = plan["timeline"][1];
  // Capped to 10 s in whole frames from the centred start (frame 287.5 rounds to 288); the best of
  // its file by score.
  EXPECT_EQ(a["start"], 11.52);
  EXPECT_EQ(a["end"], 21.52);
  EXPECT_EQ(a["puntaje"], 60);
  EXPECT_FALSE(plan["timeline"][0].contains("puntaje"));  // a speech is not counted nor trimmed
  EXPECT_EQ(plan["timeline"][0]["duration"], 30.0);
  EXPECT_EQ(plan["timeline"][2]["puntaje"], 40);           // a null segment score ranks by the clip

  std::vector<std::string> motivos;
  for (const Json& x : plan["discard_log"])
    motivos.push_back(fs::path(x["video_file"].get<std::string>()).filename().string() + " " + x["reason"].get<std::string>());
  EXPECT_EQ(motivos, (std::vector<std::string>{"D0001.mp4 ventana_mala", "A0001.mp4 corto_tras_unir", "A0001.mp4 limite_por_clip"}));
  const Json& limite = plan["discard_log"][2];
  EXPECT_EQ(limite["start"], 0.0);
  EXPECT_EQ(limite["puntaje"], 50);
  EXPECT_EQ(limite["score"], 30);

  // The blurred take could not be rescued and is reported.
  ASSERT_EQ(plan["sin_cobertura"].size(), 1u);
  EXPECT_EQ(plan["sin_cobertura"][0].dump(),
            Json({{"video_file", p("D0001.mp4")}, {"duracion_filmada", 10.0}, {"descartes", 1}, {"motivo", "blurry"},
                  {"mejor_tramo", {0.0, 10.0}}}).dump());
  EXPECT_TRUE(plan["music"]["file"].is_null());
  EXPECT_NE(log.find("  [Cobertura] revisando 1 toma(s) que no aportaron ningún plano…\n"), std::string::npos);
  EXPECT_NE(log.find("  [Plan] Armando el orden del timeline…\n"), std::string::npos);
}

TEST_F(Armado, ACoverShotOfAnotherCameraAndAFusedPair) {
  Carpeta d;
  auto p = [&](const char* n) { return (d / n).string(); };
  Json fa = Json::object();
  fa[p("X.mp4")] = fila("cam_1", 0, 100.0, "creation_time", 40);
  fa[p("Y.mp4")] = fila("cam_2", 0, 100.0, "creation_time", 40);
  PerfiladorFalso f;
  f.bueno(p("X.mp4"), 40);
  f.bueno(p("Y.mp4"), 40);
  f.malo(p("X.mp4"), 12, 13);  // the middle of X's pair is blurred: not fused, and no room to move it
  s_.medidas = f.medidas();
  s_.proyecto.ajustes_leer = [](const fs::path&) {
    return Json{{"controles", {{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 0.5}, {"dur", 0.5}, {"frag", 3}, {"cont", 0}}}};
  };
  s_.etapas.seleccion = [&](Corrida& c) {
    c.clips_cronologicos = Json::array({clip(p("X.mp4"), {seg(10, 12, 5), seg(12.5, 14, 5)}), clip(p("Y.mp4"), {seg(13, 15, 5)}),
                                        clip(p("Y.mp4"), {seg(30, 33, 5), seg(33.5, 37, 5)})});
  };
  s_.etapas.armado = etapa_ensamblado;
  Json plan;
  const std::string log = salida_de([&] { plan = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json"); });
  std::vector<std::string> orden;
  for (const Json& e : plan["timeline"])
    orden.push_back(fs::path(e["video_file"].get<std::string>()).stem().string() + ":" + herramientas::volcar(e["start"]));
  // Y's pair fused; X's pair had no margin, so a shot of Y covers its cut.
  EXPECT_EQ(orden, (std::vector<std::string>{"X:10.0", "Y:13.0", "X:12.5", "Y:30.0"}));
  EXPECT_EQ(plan["timeline"][3]["end"], 37.0);
  EXPECT_NE(log.find("  [Plan] Corte invisible: 1 par(es) fundidos en uno, 0 separados por el arranque, 0 por la cola, 1 sin margen\n"),
            std::string::npos);
  EXPECT_NE(log.find("  [Plan] Corte invisible: 1 tapado(s) con un plano de la otra cámara\n"), std::string::npos);
}

}  // namespace
}  // namespace tramonte
