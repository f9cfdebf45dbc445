// The cut with the user's hand pins, on a project whose cut alone has no shot: a pin in enters the plan and shows on the published table,
// a pin on a file that left the project and an unreadable pins file are told once and change
// nothing else; the plan carries the learned suggestion after its controls; the project state
// counts the pins the last send lacks.
#include <gtest/gtest.h>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "motor_prueba.h"
#include "proyecto/manifiesto.h"

namespace {

using herramientas::Json;
using prueba_motor::Carpeta;
namespace fs = std::filesystem;

class RescatesArmar : public ::testing::Test {
 protected:
  void SetUp() override {
    proyecto::crear(dir(), "prueba", {});
    const Json fa = {{video(), {{"type", "video"}, {"metadata", {{"duration_seconds", 4.0}}},
                                {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 4.0}}})}}}};
    prueba_motor::escribir(dir() / "footage_analysis.json", fa.dump());
    fs::create_directories(tmp_ / "datos");
  }
  fs::path dir() const { return tmp_ / "proyecto"; }
  std::string video() const { return (tmp_ / "A001.mp4").string(); }
  // The cut, with the data folder (the project index) inside the test's folder.
  prueba_motor::Corrida armar(std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {}) {
    entorno.emplace_back("XDG_DATA_HOME", (tmp_ / "datos").string());
    return prueba_motor::correr({"armar", "--proyecto", dir().string()}, entorno);
  }
  static std::vector<Json> avisos(const prueba_motor::Corrida& r, const std::string& codigo) {
    std::vector<Json> a;
    for (const auto& e : r.eventos)
      if (e["tipo"] == "aviso" && e["codigo"] == codigo) a.push_back(e);
    return a;
  }
  Json plan() const { return herramientas::leer_json(dir() / "edit_plan.json"); }
  Carpeta tmp_;
};

TEST_F(RescatesArmar, UnArchivoIlegibleSeAvisaYNoSeToca) {
  for (const std::string& roto : {std::string("{\"video_file\": 1}"), std::string("")}) {
    prueba_motor::escribir(dir() / "rescates.json", roto);
    const auto r = armar();
    EXPECT_EQ(avisos(r, "rescates_ilegibles").size(), 1u) << r.error;
    EXPECT_EQ(prueba_motor::leer(dir() / "rescates.json"), roto);
    // Built as without pins (this project's cut alone has no shot).
    const Json p = plan();
    ASSERT_TRUE(p["timeline"].is_array()) << r.error;
    for (const auto& e : p["timeline"]) EXPECT_FALSE(e.contains("rescatado_usuario"));
  }
  // No file: nothing to tell.
  fs::remove(dir() / "rescates.json");
  EXPECT_TRUE(avisos(armar(), "rescates_ilegibles").empty());
}

// The hand links likewise: the cut goes on without them, says so once, leaves the file.
TEST_F(RescatesArmar, UnosEnlacesIlegiblesSeAvisan) {
  const fs::path f = dir() / "audios_enlazados.json";
  prueba_motor::escribir(f, "{\"version\": 1, \"enlaces\": [");
  const auto r = armar();
  const auto a = avisos(r, "enlaces_ilegibles");
  ASSERT_EQ(a.size(), 1u) << r.error;
  EXPECT_EQ(a[0]["archivo"], f.string());
  EXPECT_EQ(prueba_motor::leer(f), "{\"version\": 1, \"enlaces\": [");
  EXPECT_TRUE(plan()["timeline"].is_array());
  fs::remove(f);
  EXPECT_TRUE(avisos(armar(), "enlaces_ilegibles").empty());
}

TEST_F(RescatesArmar, UnPinEntraEnElCorteYEnLaMesa) {
  const Json pines = Json::array({{{"video_file", video()}, {"start", 0.5}, {"end", 3.5}, {"estado", "dentro"}},
                                  {{"video_file", (tmp_ / "ida.mp4").string()}, {"start", 0}, {"end", 2}}});
  herramientas::escribir_json(dir() / "rescates.json", pines, herramientas::kFormaIndent2Utf8);
  const auto r = armar();
  const auto sin_video = avisos(r, "rescate_sin_video");
  ASSERT_EQ(sin_video.size(), 1u) << r.error;
  EXPECT_EQ(sin_video[0]["archivo"], "ida.mp4");
  const Json p = plan();
  Json rescatado;
  for (const auto& e : p["timeline"])
    if (e.value("rescatado_usuario", false)) rescatado = e;
  ASSERT_TRUE(rescatado.is_object()) << p["timeline"].dump();
  EXPECT_LE(rescatado["start"].get<double>(), 0.5);
  EXPECT_GE(rescatado["end"].get<double>(), 3.5);
  // The published table pins the row of that shot.
  const Json m = herramientas::leer_json(dir() / "mesa.json");
  long long dentro = 0;
  for (const auto& f : m["planos"]) {
    ASSERT_TRUE(f.contains("fijado"));
    dentro += f["fijado"] == "dentro";
  }
  EXPECT_EQ(dentro, 1);

  // The project state counts the pins of its videos the last send did not carry.
  const auto estado = [&] { return prueba_motor::correr({"estado", "--proyecto", dir().string()}).resultado(); };
  Json e = estado();
  EXPECT_EQ(e["rescates_sin_enviar"], 1) << e.dump();
  prueba_motor::escribir(dir() / "envios.json", R"([{"run": 1, "ts": "2026-01-01T10:00:00", "rescates": [[")" + video() +
                                                     R"(", 0.54, 3.46]], "pedido": "0"}])");
  e = estado();
  EXPECT_EQ(e["rescates_sin_enviar"], 0) << e.dump();
  EXPECT_EQ(e["rescates"], 2);
  // An unreadable pins file is not counted as none: the state says what it cannot read.
  prueba_motor::escribir(dir() / "rescates.json", "{}");
  const auto roto = prueba_motor::correr({"estado", "--proyecto", dir().string()});
  std::vector<Json> errores;
  for (const auto& x : roto.eventos)
    if (x["tipo"] == "error") errores.push_back(x);
  ASSERT_EQ(errores.size(), 1u) << roto.error;
  EXPECT_EQ(errores[0]["codigo"], "rescates_ilegibles");
  EXPECT_EQ(prueba_motor::leer(dir() / "rescates.json"), "{}");
}

TEST_F(RescatesArmar, ElPlanLlevaLaSugerenciaTrasLosControles) {
  armar();
  const Json p = plan();
  std::vector<std::string> claves;
  for (const auto& [k, v] : p.items()) claves.push_back(k);
  const auto c = std::find(claves.begin(), claves.end(), "controles");
  ASSERT_NE(c, claves.end());
  ASSERT_NE(c + 1, claves.end());
  EXPECT_EQ(*(c + 1), "sugerencias");
  EXPECT_EQ(p["sugerencias"], Json::object());
  // Off: no key.
  armar({{"RUVO_CRITERIO_DURACION", "0"}});
  EXPECT_FALSE(plan().contains("sugerencias"));
  EXPECT_TRUE(plan().contains("controles"));
}

}  // namespace
