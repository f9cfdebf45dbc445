// The cut command: the builder's options, the stages it announces, the quick rebuild, and
// `ruvo armar` on a small analysed project (without the stages of the cut, the plan is empty).
#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "motor_prueba.h"
#include "proyecto/manifiesto.h"
#include "ruvo/armar.h"
#include "tramonte/tramonte.h"

namespace {

using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::Motor;
namespace fs = std::filesystem;

TEST(Armar, OptionsFromTheManifest) {
  const fs::path d = "/p/evento";
  const std::string estilo = ruvo::_estilo();
  struct Caso {
    Json p;
    bool rapido;
    bool escalar, audio_camara, no_speech;
  };
  const std::vector<Caso> casos = {
      {Json::object(), false, false, false, false},
      {{{"escalar", true}, {"audio_camara", 1}, {"transcribir", false}}, true, true, true, true},
      {{{"escalar", ""}, {"audio_camara", Json::array()}, {"discursos", 0}}, false, false, false, true},
      {{{"transcribir", true}, {"discursos", "no"}}, false, false, false, false},
  };
  for (const auto& c : casos) {
    const tramonte::OpcionesArmado o = ruvo::_opciones_armar(d, c.p, c.rapido);
    EXPECT_EQ(o.data_folder, d.string()) << c.p.dump();
    EXPECT_EQ(o.style, estilo) << c.p.dump();
    EXPECT_EQ(o.sequence, "1920x1080") << c.p.dump();
    EXPECT_EQ(o.interfaz, "es") << c.p.dump();
    EXPECT_EQ(o.escalar, c.escalar) << c.p.dump();
    EXPECT_EQ(o.audio_camara, c.audio_camara) << c.p.dump();
    EXPECT_EQ(o.rapido, c.rapido) << c.p.dump();
    EXPECT_EQ(o.no_speech, c.no_speech) << c.p.dump();
    EXPECT_FALSE(o.speech_candidates || o.precalentar || o.music || o.output) << c.p.dump();
  }
  const auto a = ruvo::_opciones_armar(d, {{"secuencia", "3"}, {"interfaz", "en"}});
  EXPECT_EQ(a.sequence, "3");
  EXPECT_EQ(a.interfaz, "en");
  EXPECT_TRUE(fs::path(estilo).is_absolute());
  EXPECT_EQ(fs::path(estilo).filename(), "mi-estilo.txt");
}

TEST(Armar, QuickRebuildOnlyAfterACompleteOne) {
  EXPECT_TRUE(ruvo::_rapido_valido({{"armado_ok", true}}, true));
  EXPECT_FALSE(ruvo::_rapido_valido({{"armado_ok", true}}, false));
  EXPECT_FALSE(ruvo::_rapido_valido({{"armado_ok", false}}, true));
  EXPECT_FALSE(ruvo::_rapido_valido(Json::object(), true));
}

TEST(Armar, StagesLeftOut) {
  Carpeta c;
  tramonte::Perfiles pf;
  auto& faltan = pf.faltan_v2;
  const std::vector<std::string> ambas = {"curvas", "gente"};
  // No analysis file: both left out, whatever the curves say.
  faltan = [](const fs::path&, const Json&, bool) { return std::vector<std::string>{"/v/a.mp4"}; };
  EXPECT_EQ(ruvo::_sin_armar(c.ruta(), Json::object(), false, pf), ambas);
  prueba_motor::escribir(c / "footage_analysis.json", R"({"/v/a.mp4": {}})");
  EXPECT_EQ(ruvo::_sin_armar(c.ruta(), Json::object(), false, pf), std::vector<std::string>{});
  EXPECT_EQ(ruvo::_sin_armar(c.ruta(), {{"armado_ok", true}}, true, pf), ambas);
  faltan = [](const fs::path&, const Json&, bool) { return std::vector<std::string>{}; };
  EXPECT_EQ(ruvo::_sin_armar(c.ruta(), Json::object(), false, pf), ambas);
  faltan = {};
  EXPECT_EQ(ruvo::_sin_armar(c.ruta(), Json::object(), false, pf), ambas);
}

class ArmarMotor : public ::testing::Test {
 protected:
  void SetUp() override {
    proyecto::crear(dir(), "prueba", {});
    const Json fa = {{(tmp_ / "A001.mp4").string(), {{"type", "video"}, {"metadata", {{"duration_seconds", 4.0}}},
                                                     {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 4.0}}})}}}};
    prueba_motor::escribir(dir() / "footage_analysis.json", fa.dump());
  }
  fs::path dir() const { return tmp_ / "proyecto"; }
  std::vector<Json> de_tipo(const std::vector<Json>& ev, const std::string& tipo) {
    std::vector<Json> r;
    for (const auto& e : ev)
      if (e["tipo"] == tipo) r.push_back(e);
    return r;
  }
  Carpeta tmp_;
};

// A quick rebuild asked before any complete build runs as a full one and says so; the empty cut
// keeps its plan and run number and ends as an error naming what is missing.
TEST_F(ArmarMotor, RapidoWithoutACompleteBuild) {
  const auto r = prueba_motor::correr({"armar", "--proyecto", dir().string(), "--rapido"});
  EXPECT_NE(r.codigo, 0);
  ASSERT_FALSE(r.eventos.empty());
  EXPECT_EQ(r.eventos.front()["tipo"], "inicio");
  bool completo = false;
  for (const auto& a : de_tipo(r.eventos, "aviso")) completo = completo || a["codigo"] == "armado_completo";
  EXPECT_TRUE(completo);
  const auto etapas = de_tipo(r.eventos, "etapa");
  ASSERT_FALSE(etapas.empty());
  // The full build that replaces it first measures the curves its clip lacks, then finds candidates.
  ASSERT_GE(etapas.size(), 2u);
  EXPECT_EQ(etapas[0]["id"], "curvas");
  EXPECT_EQ(etapas[1]["id"], "candidatos");
  const auto errores = de_tipo(r.eventos, "error");
  ASSERT_EQ(errores.size(), 1u);
  EXPECT_EQ(errores[0]["codigo"], "sin_corte");
  EXPECT_TRUE(de_tipo(r.eventos, "resultado").empty());
  EXPECT_EQ(r.eventos.back()["tipo"], "fin");
  EXPECT_EQ(r.eventos.back()["estado"], "error");

  EXPECT_TRUE(herramientas::leer_json(dir() / "edit_plan.json")["timeline"].is_array());
  EXPECT_EQ(prueba_motor::leer(dir() / "run_number.json"), R"({"n": 1})");
  EXPECT_FALSE(fs::exists(dir() / "timeline.xml"));
  const Json p = herramientas::leer_json(dir() / "proyecto.json");
  EXPECT_EQ(p["armado_ok"], true);
  EXPECT_EQ(p["trabajo"]["rapido"], true);
  EXPECT_EQ(p["trabajo"]["comando"], "armar");

  const auto otra = prueba_motor::correr({"armar", "--proyecto", dir().string()});
  EXPECT_NE(otra.error.find("[Corrida] Seleccionados 02 / Rechazados 02"), std::string::npos) << otra.error;
}

TEST_F(ArmarMotor, BadInputKeepsThePreviousPlan) {
  struct Caso {
    std::string nombre, archivo, texto;
  };
  const std::vector<Caso> casos = {
      {"empty analysis", "footage_analysis.json", "{}"},
      {"only the program's own files", "footage_analysis.json", R"({"/x/Caldovia/a.mp4": {"type": "video"}})"},
      {"broken rotation overrides", "rotation_overrides.json", "{roto"},
  };
  for (const auto& c : casos) {
    fs::remove_all(dir());
    SetUp();
    prueba_motor::escribir(dir() / "edit_plan.json", "plan anterior");
    prueba_motor::escribir(dir() / c.archivo, c.texto);
    const auto r = prueba_motor::correr({"armar", "--proyecto", dir().string()});
    EXPECT_EQ(de_tipo(r.eventos, "error").size(), 1u) << c.nombre;
    EXPECT_EQ(prueba_motor::leer(dir() / "edit_plan.json"), "plan anterior") << c.nombre;
    EXPECT_NE(herramientas::leer_json(dir() / "proyecto.json")["armado_ok"], true) << c.nombre;
  }
}

// "pausar" during the build: the job and `fin` say paused, the measured profiles are saved as the
// build unwinds, no child is left, no result and no complete build is recorded.
TEST_F(ArmarMotor, PauseDuringTheBuild) {
  const fs::path marca = tmp_ / "perfiles";
  Motor m({"armar", "--proyecto", dir().string()}, {{"RUVO_PRUEBA_PERFILES", marca.string()}}, RUVO_PRUEBA_ARMAR);
  ASSERT_TRUE(m.esperar_error("armando en marcha")) << m.error();
  m.escribir("pausar\n");
  m.terminar();
  const auto ev = m.eventos();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back()["tipo"], "fin");
  EXPECT_EQ(ev.back()["estado"], "pausado");
  EXPECT_TRUE(de_tipo(ev, "resultado").empty());
  EXPECT_EQ(prueba_motor::grupo_vacio(m.pid()), std::vector<pid_t>{});
  EXPECT_EQ(prueba_motor::leer(marca), "guardados");
  const Json p = herramientas::leer_json(dir() / "proyecto.json");
  EXPECT_EQ(p["armado_ok"], false);
  EXPECT_EQ(p["trabajo"]["estado"], "pausado");
  EXPECT_FALSE(fs::exists(dir() / "edit_plan.json"));
}

// With a one-shot cut, the exporter decides the ending: the XML it wrote, a full disk, or a failure
// that still leaves the plan and the table published.
TEST_F(ArmarMotor, TheExportDecidesTheEnding) {
  struct Caso {
    std::string modo, error;  // error empty: ends ok
    bool armado_ok;
  };
  const std::vector<Caso> casos = {{"uno", "", true}, {"lleno", "sin_espacio", false}, {"falla", "interno", true}};
  for (const auto& c : casos) {
    fs::remove_all(dir());
    SetUp();
    prueba_motor::escribir(dir() / "timeline.xml", "de otro corte");
    Motor m({"armar", "--proyecto", dir().string()}, {{"RUVO_PRUEBA_MODO", c.modo}}, RUVO_PRUEBA_ARMAR);
    m.terminar();
    const auto ev = m.eventos();
    ASSERT_FALSE(ev.empty()) << c.modo << m.error();
    const auto resultado = de_tipo(ev, "resultado");
    const auto errores = de_tipo(ev, "error");
    if (c.error.empty()) {
      ASSERT_EQ(resultado.size(), 1u) << c.modo << m.error();
      EXPECT_EQ(resultado[0]["xml"], (dir() / "timeline.xml").string());
      EXPECT_EQ(resultado[0]["planos"], 1);
      EXPECT_EQ(ev.back()["estado"], "ok");
      EXPECT_EQ(prueba_motor::leer(dir() / "timeline.xml"), "<xmeml version=\"5\"/>");
      EXPECT_FALSE(de_tipo(ev, "mesa").empty());
    } else {
      EXPECT_TRUE(resultado.empty()) << c.modo;
      ASSERT_EQ(errores.size(), 1u) << c.modo << m.error();
      EXPECT_EQ(errores[0]["codigo"], c.error) << c.modo;
      EXPECT_EQ(ev.back()["estado"], "error");
    }
    if (c.modo == "falla") {
      EXPECT_EQ(errores[0]["detalle"], "pista sin clips");
      EXPECT_EQ(prueba_motor::leer(dir() / "timeline.xml"), "de otro corte");  // replaced only by a new one
      EXPECT_FALSE(de_tipo(ev, "mesa").empty());
    }
    EXPECT_EQ(herramientas::leer_json(dir() / "proyecto.json")["armado_ok"], c.armado_ok) << c.modo;
    if (c.modo == "lleno") {
      // A full disk ends the run before any of its files is written: the earlier ones stay.
      EXPECT_FALSE(fs::exists(dir() / "edit_plan.json"));
      EXPECT_EQ(prueba_motor::leer(dir() / "timeline.xml"), "de otro corte");
    } else {
      EXPECT_EQ(herramientas::leer_json(dir() / "edit_plan.json")["timeline"].size(), 1u) << c.modo;
    }
  }
}

// With the engine's own exporter, timeline.xml is the timeline document of the cut: it reads back
// strictly, follows the document's schema and its ids and links hold.
TEST_F(ArmarMotor, TheEnginesExporterWritesTheDocument) {
  Motor m({"armar", "--proyecto", dir().string()}, {{"RUVO_PRUEBA_MODO", "documento"}}, RUVO_PRUEBA_ARMAR);
  m.terminar();
  const auto resultado = de_tipo(m.eventos(), "resultado");
  ASSERT_EQ(resultado.size(), 1u) << m.error();
  EXPECT_EQ(resultado[0]["xml"], (dir() / "timeline.xml").string());
  xml_prueba::Documento d(dir() / "timeline.xml");
  EXPECT_EQ(xml_prueba::fallas_esquema(d, fs::path(RUVO_SOURCE_DIR) / "engine/export/lurdeco/tests/datos/xmeml.rng"),
            std::vector<std::string>{});
  EXPECT_EQ(xml_prueba::fallas_ids(d), std::vector<std::string>{});
  EXPECT_NE(prueba_motor::leer(dir() / "timeline.xml").find("<name>Seleccionados 01</name>"), std::string::npos);
}

TEST_F(ArmarMotor, BadSequenceInTheManifest) {
  proyecto::anotar(dir(), {{"secuencia", "7"}});
  prueba_motor::escribir(dir() / "edit_plan.json", "plan anterior");
  const auto r = prueba_motor::correr({"armar", "--proyecto", dir().string()});
  const auto errores = de_tipo(r.eventos, "error");
  ASSERT_EQ(errores.size(), 1u);
  EXPECT_EQ(errores[0]["codigo"], "interno");
  EXPECT_EQ(prueba_motor::leer(dir() / "edit_plan.json"), "plan anterior");
}

}  // namespace
