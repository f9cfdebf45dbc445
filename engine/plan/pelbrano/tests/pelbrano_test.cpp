// Prepared transcripts: both switches off hand back the same map and leave the chain maps empty;
// the recorder's words over a camera's (anchoring, copies, ends, the file's bounds); chains through
// a fake continuation rule (shifted times, group, language, the user's negations).
#include "pelbrano/pelbrano.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "herramientas/archivos.h"
#include "prueba/carpeta.h"

namespace pelbrano {
namespace {

class Carpeta {
 public:
  Carpeta() {
    ruta_ = ::prueba::carpeta("pelbrano");
  }
  ~Carpeta() { fs::remove_all(ruta_); }
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

class Entorno : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("RUVO_PELBRANO");
    unsetenv("RUVO_VOZ_DEL_MICROFONO");
  }
  void TearDown() override {
    unsetenv("RUVO_PELBRANO");
    unsetenv("RUVO_VOZ_DEL_MICROFONO");
    TEXTO().clear(), VOZ().clear(), TR().clear(), GRUPO().clear();
  }
  Vecinos v_;  // the chains' neighbours of the test's calls
  Carpeta d_;
};

Json video(double inicio, double dur) {
  return {{"type", "video"}, {"recording_start_time", inicio}, {"metadata", {{"duration_seconds", dur}}}};
}

// A continuation rule that chains every video in start order, and records what it was asked.
std::set<std::string> negados_vistos;
void cadena_de_todos(Vecinos& v) {
  v.voz_del_dia = [](const fs::path&, const Json&) { return Json("voz"); };
  v.vecinos = [](const std::string& vf, const Json& fa, const Json& voz, const std::set<std::string>& neg) {
    EXPECT_EQ(voz, Json("voz"));
    negados_vistos = neg;
    std::vector<std::pair<double, std::string>> v;
    for (const auto& [k, f] : fa.items())
      if (f.value("type", "") == "video" && f["recording_start_time"].is_number())
        v.emplace_back(f["recording_start_time"].get<double>(), k);
    std::sort(v.begin(), v.end());
    Json r = Json::array();
    bool dentro = false;
    for (const auto& [t, k] : v) {
      dentro = dentro || k == vf;
      if (dentro) r.push_back({{"video_file", k}});
    }
    return r;
  };
}

TEST_F(Entorno, SinInterruptoresElMismoMapaYMapasVacios) {
  TEXTO()["/x"] = "viejo";
  GRUPO()["/x"] = "/x";
  const Json* antes = &TEXTO();
  const Json t = {{"/a", {{"segments", Json::array()}}}};
  cadena_de_todos(v_);
  EXPECT_EQ(&preparar(v_, d_.ruta(), {{"/a", video(0, 10)}, {"/b", video(10, 10)}}, t), &t);
  EXPECT_EQ(&TEXTO(), antes);
  EXPECT_TRUE(TEXTO().empty() && VOZ().empty() && TR().empty() && GRUPO().empty());
}

TEST_F(Entorno, CadenasCorridasAlRelojDelPrimero) {
  setenv("RUVO_PELBRANO", "1", 1);
  cadena_de_todos(v_);
  herramientas::escribir_texto(d_.ruta() / "speech_overrides.json",
                               R"({"files": {"/a": false, "/b": null, "/c": 0, "/d": true}})");
  const Json fa = {{"/b", video(1300, 60)}, {"/a", video(1000, 60)}, {"/foto", {{"type", "photo"}}}};
  const Json t = {{"/a", {{"segments", Json::array({{{"start", 1.0}, {"end", 2.0}, {"text", "hola"}}})}, {"language", ""}}},
                  {"/b", {{"segments", Json::array({{{"text", "chau"}, {"end", 40.0}}})}, {"language", "es"}}}};
  const Json& r = preparar(v_, d_.ruta(), fa, t);
  EXPECT_EQ(&r, &t);
  EXPECT_EQ(negados_vistos, (std::set<std::string>{"/a"}));
  const Json esperado = {{"segments", Json::array({{{"start", 1.0}, {"end", 2.0}, {"text", "hola"}},
                                                   {{"text", "chau"}, {"end", 340.0}, {"start", 300.0}}})},
                         {"language", "es"}};
  EXPECT_EQ(TR()["/a"], esperado);
  EXPECT_EQ(TR()["/b"], esperado);
  EXPECT_EQ(TEXTO()["/b"], "hola chau");
  EXPECT_EQ(VOZ()["/a"], 41.0);
  EXPECT_EQ(GRUPO()["/a"], "/a");
  EXPECT_EQ(GRUPO()["/b"], "/a");

  // A broken decisions file negates nothing; without the rule no chain forms.
  herramientas::escribir_texto(d_.ruta() / "speech_overrides.json", "[1,");
  preparar(v_, d_.ruta(), fa, t);
  EXPECT_TRUE(negados_vistos.empty());
  v_ = {};
  preparar(v_, d_.ruta(), fa, t);
  EXPECT_TRUE(TR().empty());
}

TEST_F(Entorno, PalabrasDelMicrofono) {
  setenv("RUVO_VOZ_DEL_MICROFONO", "1", 1);
  const Json velandra = Json::parse(R"({"version": 3, "archivos": {
    "/r1.wav": {"clase": "voz", "sincronia": {"epoch": 0.0}, "anclaje": {"estado": "anclado", "epoch": 500.0},
                "idioma": "es", "segmentos": [[100.0, " uno dos "], [104.0, "tres"], [130.0, "  "], [150.0, "cuatro cinco"]],
                "claridad": [[0, 103.0]]},
    "/copia.wav": {"clase": "voz", "duplicado_de": "/r1.wav", "anclaje": {"estado": "anclado", "epoch": 500.0},
                   "segmentos": [[-399.0, "muchas palabras de más aquí"]]},
    "/suelto.wav": {"clase": "voz", "anclaje": {"estado": "suelto", "epoch": 0}, "segmentos": [[101.0, "muchas palabras de más aquí"]]},
    "/r2.wav": {"clase": "voz", "anclaje": {"estado": "anclado", "epoch": 500.0}, "idioma": "en", "segmentos": [[-400.0, "antes"]]}}})");
  herramientas::escribir_json(d_.ruta() / "velandra.json", velandra);
  // Camera /c covers [100, 152): phrases at 100 (ends 103 by its clarity item), 104 (ends where the
  // next segment starts, 130), 150 (ends 150 + 12/10 + 2, cut to 152) and the second recorder's at
  // 100 (ends 100 + 5/10 + 2). Camera /d starts at 152: nothing starts inside it.
  const Json fa = {{"/c", video(100, 52)}, {"/d", video(152, 10)}, {"/e", video(0, 0)}};
  const Json t = {{"/c", {{"segments", Json::array({{{"text", "a b c d e"}}})}}}};
  const Json& r = preparar(v_, d_.ruta(), fa, t);
  EXPECT_NE(&r, &t);
  EXPECT_EQ(t["/c"]["segments"].size(), 1u);
  const Json esperado = {{"segments", Json::array({{{"start", 0.0}, {"end", 3.0}, {"text", " uno dos"}},
                                                   {{"start", 4.0}, {"end", 30.0}, {"text", " tres"}},
                                                   {{"start", 50.0}, {"end", 52.0}, {"text", " cuatro cinco"}},
                                                   {{"start", 0.0}, {"end", 2.5}, {"text", " antes"}}})},
                         {"language", "es"},
                         {"voz_del_microfono", true}};
  ASSERT_TRUE(r.contains("/c"));
  EXPECT_EQ(r.at("/c"), esperado);
  EXPECT_FALSE(r.contains("/d"));
  EXPECT_TRUE(TEXTO().empty());

  // Equal word counts keep the camera's transcript; an unreadable or foreign file gives nothing.
  const Json seis = {{"/c", {{"segments", Json::array({{{"text", "a b c d e f"}}})}}}};
  EXPECT_EQ(_mic_por_archivo(d_.ruta(), fa, seis), Json::object());
  for (const char* texto : {R"({"version": 6, "archivos": {}})", "{"}) {
    herramientas::escribir_texto(d_.ruta() / "velandra.json", texto);
    EXPECT_EQ(_mic_por_archivo(d_.ruta(), fa, Json::object()), Json::object()) << texto;
  }
}

}  // namespace
}  // namespace pelbrano
