// The builder with its quality stages on a small event: a stand-in selection and assembly around
// the real measurement, trimming, joining, out-of-span and ratio stages, on profiles that depend
// only on the span. The plan must not depend on the number of worker threads, and no stretch of a
// scene may go unrecorded.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "calidad_prueba.h"
#include "carpeta.h"
#include "prueba/entorno.h"
#include "tramonte/calidad.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using tramonte_prueba::ConServicios;

Json evento() {
  auto video = [](Json escenas) {
    return Json{{"type", "video"},
                {"metadata", {{"fps", 25.0}, {"frame_count", 750}, {"duration_seconds", 30.0}}},
                {"scenes", std::move(escenas)}};
  };
  return {{"/x/A.mp4", video(Json::array({{{"start_time", 0.0}, {"end_time", 10.0}, {"scene_type", "ceremony"}},
                                          {{"start_time", 10.0}, {"end_time", 20.0}, {"scene_index", 1}}}))},
          {"/x/B.mp4", video(Json::array({{{"start_time", 0.0}, {"end_time", 8.0}},
                                          {{"start_time", 8.0}, {"end_time", 30.0}, {"scene_index", 1}}}))},
          {"/x/C.mp4", video(Json::array({{{"start_time", 0.0}, {"end_time", 6.0}}}))},
          {"/x/F.jpg", {{"type", "photo"}, {"metadata", nullptr}, {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 1.0}}})}}}};
}

// One clip per scene of A and B, a second shot inside B's long scene, a candidate discard for C.
void seleccion(Corrida& c) {
  auto clip = [](const char* vf, double s0, double s1, std::vector<Span> segs, int idx) {
    Json cl = {{"video_file", vf}, {"scene_index", idx}, {"scene_type", "general"}, {"scene_start", s0}, {"scene_end", s1},
               {"score", 50}, {"segments", Json::array()}};
    for (const auto& [a, b] : segs) cl["segments"].push_back({{"start", a}, {"end", b}, {"score", 50}, {"reason", "pico"}});
    cl["in_point"] = segs.front().first;
    cl["out_point"] = segs.back().second;
    cl["estimated_duration"] = segs.back().second - segs.front().first;
    return cl;
  };
  c.all_selected = Json::array({clip("/x/A.mp4", 0, 10, {{2, 6}}, 0), clip("/x/A.mp4", 10, 20, {{11, 19}}, 1),
                                clip("/x/B.mp4", 0, 8, {{1, 4}}, 0), clip("/x/B.mp4", 8, 30, {{9, 12}, {20, 26}}, 1)});
  c.all_discards = Json::array({{{"video_file", "/x/C.mp4"}, {"scene_index", 0}, {"section", "general"}, {"reason", "low_score"},
                                 {"start", 0.0}, {"end", 6.0}, {"duration", 6.0}, {"score", 12}}});
}

void armado(Corrida& c) {
  c.filas.clear();
  for (const Json& clip : c.all_selected)
    for (const Json& s : clip["segments"]) c.filas.emplace_back(clip, s);
  c.clips_cronologicos = c.all_selected;
  c.sections = Json::array({{{"section", "general"}, {"clips", c.all_selected}}});
}

// Clean everywhere but B's seconds 24-25 (a jerk) and A's second scene (a whip pan throughout).
PerfilPtr perfil(const std::string& vf, double a, double b) {
  thread_local std::mt19937 azar(std::random_device{}());
  std::this_thread::sleep_for(std::chrono::microseconds(azar() % 3000));
  if (vf == "/x/A.mp4" && a >= 10 && b > a)
    return std::make_shared<const Json>(Json{{"shake", 30.0}, {"motion_med", 0.5}, {"falla", "movimiento brusco"}});
  Json p = {{"shake", 2.0}, {"sharpness", 800.0}, {"motion_med", 0.2}, {"bright_std", 10.0}};
  if (vf == "/x/B.mp4" && b - a > 4) {
    Json sh = Json::array(), mo = Json::array();
    const int n = static_cast<int>(std::lround((b - a) / 0.5));
    for (int i = 0; i < n; ++i) {
      const double t = a + (i + 0.5) * 0.5;
      sh.push_back(t > 24 && t < 25 ? 40.0 : 1.0);
      mo.push_back(0.0);
    }
    p["sample_step"] = 0.5;
    p["shake_curve"] = sh;
    p["motion"] = mo;
  }
  return std::make_shared<const Json>(p);
}

class PlanCalidad : public ConServicios {
 protected:
  void SetUp() override {
    ConServicios::SetUp();
    gate_por_marca();
    S().window_profile = perfil;
    S().person_boxes = [](const std::string&, double) { return quibrano::CajasPersonas{}; };
  }
  // The build's services: the builder's quality stages on the test's quality services, with a fake
  // selection and joining.
  ServiciosCorte servicios() {
    ServiciosCorte s;
    s.calidad = S();
    s.etapas.calidad = etapa_calidad;
    s.etapas.fuera_de_tramo = etapa_fuera_de_tramo;
    s.etapas.razones = etapa_razones;
    s.etapas.seleccion = seleccion;
    s.etapas.armado = armado;
    s.reloj = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); };
    return s;
  }
  Json construir(const char* trabajadores) {
    prueba::Entorno w("RUVO_WORKERS", trabajadores);
    Carpeta d;
    Json fa = evento();
    testing::internal::CaptureStdout();
    Json plan;
    try {
      plan = tramonte(servicios(), fa, Json::object(), Json::object(), d / "edit_plan.json");
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    testing::internal::GetCapturedStdout();
    return plan;
  }
};

TEST_F(PlanCalidad, ElPlanNoDependeDeLosHilos) {
  Json uno = construir("1");
  for (int i = 0; i < 3; ++i) {
    Json ocho = construir("8");
    uno["metadata"].erase("created_at");
    ocho["metadata"].erase("created_at");
    EXPECT_EQ(uno.dump(1), ocho.dump(1));
  }
}

TEST_F(PlanCalidad, NingunTramoSePierde) {
  const Json plan = construir("4");
  const Json fa = evento();
  std::set<std::string> sin;
  for (const Json& s : plan["sin_cobertura"]) sin.insert(s["video_file"].get<std::string>());
  std::map<std::string, std::vector<Span>> cubierto;
  for (const Json& t : plan["timeline"]) cubierto[t["video_file"].get<std::string>()].push_back({t["start"], t["end"]});
  for (const Json& d : plan["discard_log"])
    if (d.contains("start") && d.contains("end"))
      cubierto[d["video_file"].get<std::string>()].push_back({d["start"].get<double>(), d["end"].get<double>()});
  for (const auto& [vf, fila] : fa.items()) {
    if (fila["type"] == "photo" || sin.count(vf)) continue;
    for (const Json& e : fila["scenes"])
      for (const auto& [x, y] : _restar(e["start_time"], e["end_time"], cubierto[vf]))
        EXPECT_LT(y - x, 0.5) << vf << " " << x << "-" << y;
  }
  // What the cut holds, and why the rest stays out.
  std::vector<std::string> razones;
  for (const Json& d : plan["discard_log"]) razones.push_back(d["reason"].get<std::string>());
  EXPECT_NE(std::find(razones.begin(), razones.end(), "ventana_mala"), razones.end());
  EXPECT_NE(std::find(razones.begin(), razones.end(), "fuera_de_tramo"), razones.end());
  for (const Json& t : plan["timeline"]) {
    EXPECT_TRUE(t.contains("r"));
    EXPECT_TRUE(t.contains("prot"));
    EXPECT_FALSE(t.contains("r_ventana"));
  }
  // B's shots: its first scene grown whole, then the second scene's two shots, the later one grown
  // to the scene's end and split at its jerk.
  std::vector<Span> de_b;
  for (const Json& t : plan["timeline"])
    if (t["video_file"] == "/x/B.mp4") de_b.push_back({t["start"], t["end"]});
  EXPECT_EQ(de_b, (std::vector<Span>{{0, 8}, {8, 18.5}, {20, 24}, {25.5, 30}}));
}

}  // namespace
}  // namespace tramonte
