// The hand pins on the table's rows: by span within the tolerance (the later pin wins), else
// through the shots a pin grew or removed in the cut; and the pins the table shows in force.
#include "ayuda.h"
#include "hoja/hoja.h"
#include "proyecto/camaras.h"
#include "rescates/rescates.h"

namespace {

using namespace prueba;
using Mesa = prueba::Mesa;

class Chinchetas : public Mesa {
 protected:
  void SetUp() override {
    Mesa::SetUp();
    crear("Boda", {{"A", "camA"}});
    a_ = clip("camA/A.MP4");
    b_ = clip("camA/B.MP4");
    const auto ids = proyecto::ids_camaras(proyecto::leer(d_));
    Json fa = Json::object();
    for (const auto& v : {a_, b_}) fa[v] = {{"type", "video"}, {"camera_id", ids[0]}};
    escribir_json(d_ / "footage_analysis.json", fa);
    // The cut: a shot a pin grew, a plain one, a shot of B a pin added; the discards two pins out
    // made and one of the engine's own.
    plan_ = Json{{"timeline", Json::array({
                     {{"video_file", a_}, {"start", 10.0}, {"end", 30.0}, {"order", 1}, {"rescatado_usuario", true}},
                     {{"video_file", a_}, {"start", 40.0}, {"end", 45.0}, {"order", 2}},
                     {{"video_file", b_}, {"start", 0.0}, {"end", 5.0}, {"order", 3}, {"rescatado_usuario", true}},
                 })},
                 {"discard_log", Json::array({
                     {{"video_file", a_}, {"start", 50.0}, {"end", 60.0}, {"reason", "quitado_usuario"}},
                     {{"video_file", a_}, {"start", 70.0}, {"end", 75.0}, {"reason", "low_score"}},
                     {{"video_file", a_}, {"start", 80.0}, {"end", 90.0}, {"reason", "quitado_usuario"}},
                 })}};
    escribir_json(d_ / "edit_plan.json", plan_);
    mesa::Servicios s;
    s.planos_del_plan = mesa::planos_del_plan_de;
    s.rescates_leer = [](const fs::path& d) { return rescates::leer(d); };
    s.chinchetas = mesa::chinchetas_de;
    servicios_ = std::move(s);
  }
  void pines(const std::vector<std::tuple<std::string, double, double, const char*>>& l) {
    Json r = Json::array();
    for (const auto& [vf, s, e, estado] : l) {
      Json p = {{"video_file", vf}, {"start", s}, {"end", e}};
      if (estado) p["estado"] = estado;
      r.push_back(p);
    }
    escribir_json(d_ / "rescates.json", r);
  }
  std::string id(const std::string& vf, double s, double e) { return hoja::clave(vf, s, e); }
  // {row id: fijado} of the rows that carry a pin.
  Json fijados(const Json& m) {
    Json r = Json::object();
    for (const auto& f : m["planos"])
      if (!f["fijado"].is_null()) r[f["id"].get<std::string>()] = f["fijado"];
    return r;
  }

  std::string a_, b_;
  Json plan_;
};

TEST_F(Chinchetas, CadaFilaMuestraSuPin) {
  pines({{a_, 12, 20, "dentro"},        // 0: inside the grown shot
         {a_, 40.03, 44.97, "fuera"},   // 1: the plain shot's span within the tolerance
         {a_, 40, 45, nullptr},         // 2: same span, later: wins
         {a_, 52, 58, "fuera"},         // 3: inside a discard a pin out made
         {a_, 30, 35, "dentro"},        // 4: only touches the grown shot
         {a_, 82, 88, "dentro"},        // 5: over a pin out's discard, other state
         {b_, 0, 5, "fuera"},           // 6: span of B's shot...
         {b_, 1, 2, "dentro"},          // 7: ...which a pin in also lies on: the span wins
         {cam("camA/ida.MP4").string(), 0, 5, "dentro"},  // 8: a file the table lacks
         {a_, 70, 75, "otro"}});        // 9: a state that pins nothing
  const Json m = mesa::generar(d_, servicios_);
  EXPECT_EQ(fijados(m), (Json{{id(a_, 10, 30), "dentro"}, {id(a_, 40, 45), "dentro"}, {id(b_, 0, 5), "fuera"},
                              {id(a_, 50, 60), "fuera"}}));
  // The pins in force: the entries themselves, in file order.
  Json esperado = Json::array();
  const Json todos = rescates::leer(d_);
  for (int i : {0, 1, 2, 3, 6, 7, 9}) esperado.push_back(todos[i]);
  EXPECT_EQ(mesa::rescates_vigentes(d_, servicios_), esperado);
  EXPECT_EQ(prueba::leer(d_ / "rescates.json"), herramientas::volcar(todos));  // nothing written
  EXPECT_FALSE(fs::exists(d_ / "mesa.json"));

  // Without a plan only spans pin rows.
  const Json sin = mesa::chinchetas_de(d_, nullptr, m["archivos"], m["planos"], servicios_);
  EXPECT_EQ(sin, (Json{{id(a_, 40, 45), "dentro"}, {id(b_, 0, 5), "fuera"}}));
  // No pins file, or an unreadable one: nothing pinned, nothing in force.
  for (const char* t : {"", "{}"}) {
    escribir(d_ / "rescates.json", t);
    EXPECT_EQ(fijados(mesa::generar(d_, servicios_)), Json::object());
    EXPECT_EQ(mesa::rescates_vigentes(d_, servicios_), Json::array());
  }
}

TEST_F(Chinchetas, LaPublicacionLlevaLosPines) {
  pines({{a_, 40.04, 45, "fuera"}});
  mesa::publicar(d_, servicios_);
  const Json m = tabla();
  ASSERT_EQ(m["planos"].size(), 6u);
  for (const auto& f : m["planos"]) EXPECT_EQ(f["fijado"], f["id"] == id(a_, 40, 45) ? Json("fuera") : Json(nullptr));
}

}  // namespace
