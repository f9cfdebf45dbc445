// The user's decisions through the engine: table controls, pins and linked audio on projects made
// by `crear` (and `analizar` where a clip must belong to the project). A refused command leaves
// every byte of the project as it was; a setting is logged as one exact line of marnepo.jsonl;
// two engines pinning at once keep both pins; a linked recording is found, undone and redone.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "enlaces/archivo.h"
#include "proyecto/programa.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "proyecto_prueba.h"
#include "velandra/tests/fixturas.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::correr;
using Entorno = std::vector<std::pair<std::string, std::optional<std::string>>>;

std::vector<Json> lineas(const fs::path& f) {
  std::vector<Json> r;
  std::istringstream in(prueba_motor::leer(f));
  for (std::string l; std::getline(in, l);) r.push_back(herramientas::cargar(l));
  return r;
}

class Decisiones : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(prueba_motor::proyecto_de_un_clip(c_.ruta(), "proyecto", "N"), p());
    fs::create_directories(c_ / "datos");
  }
  std::string p() const { return (c_ / "proyecto").string(); }
  Json ajustes_guardados() const { return herramientas::leer_json(fs::path(p()) / "ajustes.json"); }
  std::string clip() const { return (c_ / "Camproyecto" / "A001.mp4").string(); }
  prueba_motor::Corrida motor(std::vector<std::string> args, Entorno entorno = {}) {
    args.insert(args.begin() + 1, {"--proyecto", p()});
    entorno.emplace_back("XDG_DATA_HOME", (c_ / "datos").string());
    return correr(args, entorno);
  }
  Carpeta c_;
};

TEST_F(Decisiones, CadaRechazoDejaElProyectoComoEstaba) {
  const fs::path d = p();
  // A pin already stored, a links file and a pins file that may be damaged per case.
  ASSERT_EQ(motor({"rescatar", "--video", clip(), "--inicio", "0.5", "--fin", "1"}).codigo, 0);
  const std::string mp4 = clip();
  const std::string valido = R"({"video_file":")" + mp4 + R"(","start":0,"end":1,"estado":"dentro"})";
  struct Caso {
    std::vector<std::string> args;
    std::string codigo;
    Json datos;  // fields the error carries besides its texts
    std::string danar = "";  // file made unreadable first
  };
  // The validator's reason travels with the refusal.
  const char* kCont = "cont es 0, 1, 2, 3, de 5 a 3600 segundos o, en negativo, de 2 a 3600 segundos";
  const std::vector<Caso> casos = {
      {{"ajustes", "--cont", "4"}, "ajustes_invalidos", {{"detalle", kCont}}},
      {{"ajustes", "--cont", "-1"}, "ajustes_invalidos", {{"detalle", kCont}}},
      {{"ajustes", "--cont", "3601"}, "ajustes_invalidos", {{"detalle", kCont}}},
      {{"ajustes", "--frag", "4"}, "ajustes_invalidos", {{"detalle", "frag es un entero de 0 a 3"}}},
      {{"ajustes", "--dur", "-2.5"}, "ajustes_invalidos", {{"detalle", "dur va de -2 a 1"}}},
      {{"ajustes", "--dur", "4"}, "ajustes_invalidos", {{"detalle", "dur va de -2 a 1"}}},
      {{"ajustes", "--mov", "nan"}, "ajustes_invalidos", {{"detalle", "mov, foc, luz y exi van de 0 a 1"}}},
      {{"ajustes", "--preset", "Estricto", "--mov", "0.5"}, "ajustes_invalidos", {{"detalle", "no hay un preset «Estricto»"}}},
      {{"fijar", "--cambios", valido}, "rescate_invalido", Json::object()},
      {{"fijar", "--cambios", "[" + valido + R"(,{"video_file":"x","start":0,"end":1,"estado":"adentro"}])"},
       "rescate_invalido", {{"cambio", 1}}},
      {{"fijar", "--cambios", R"([{"id":42,"estado":"dentro"}])"}, "plano_inexistente", {{"cambio", 0}, {"id", 42}}},
      {{"fijar", "--cambios", "[" + valido + R"(,{"video_file":"x","start":null,"end":1,"estado":"fuera"}])"},
       "rescate_invalido", {{"cambio", 1}}},
      {{"fijar", "--cambios", "[" + valido + "]"}, "rescates_ilegibles", {{"cambio", 0}, {"fijados", Json::array()}},
       "rescates.json"},
      {{"rescatar", "--video", mp4, "--inicio", "10", "--fin", "10"}, "rescate_invalido", Json::object()},
      {{"rescatar", "--video", "", "--inicio", "1", "--fin", "2"}, "rescate_invalido", Json::object()},
      {{"enlazar-audio", "--poner", R"([{"clip":"/otro.mp4","audio":"/a.wav","pos_s":1}])"}, "enlace_invalido",
       Json::object()},
      {{"enlazar-audio", "--archivo", mp4, "--clip", mp4}, "enlace_invalido", Json::object()},
      {{"enlazar-audio", "--poner", R"([{"clip":"/otro.mp4","audio":"/a.wav","pos_s":"3"}])"}, "enlace_invalido",
       Json::object()},
      {{"enlazar-audio", "--ondas", R"({"clip":"/otro.mp4","audio":"/a.wav","pos_s":1})"}, "enlace_invalido",
       Json::object()},
      {{"enlazar-audio", "--quitar", mp4}, "enlaces_ilegibles",
       {{"archivo", (d / "audios_enlazados.json").string()}}, "audios_enlazados.json"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.args[0] + " " + k.args.back());
    if (!k.danar.empty()) prueba_motor::escribir(d / k.danar, "{ roto");
    const auto antes = prueba_motor::bytes_de(d);
    const auto r = motor(k.args);
    EXPECT_EQ(prueba_motor::bytes_de(d), antes);
    ASSERT_EQ(r.de_tipo("error").size(), 1u) << r.error;
    const Json e = r.de_tipo("error")[0];
    EXPECT_EQ(e["codigo"], k.codigo);
    Json datos = e;
    for (const char* c : {"v", "tipo", "codigo", "mensaje", "accion"}) datos.erase(c);
    EXPECT_EQ(datos, k.datos);
    if (!k.danar.empty()) fs::remove(d / k.danar);
  }
}

TEST_F(Decisiones, LosAjustesSeGuardanYSeAnotan) {
  const fs::path log = fs::path(p()) / "marnepo.jsonl";
  auto r = motor({"ajustes"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.resultado()["preset"], "recomendado");
  EXPECT_TRUE(r.resultado().contains("sugerencias"));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_FALSE(fs::exists(fs::path(p()) / "ajustes.json"));

  r = motor({"ajustes", "--preset", "permisivo", "--mov", "0.4", "--nit", "0.3", "--foc", "0.7", "--dur", "0.8"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json esperado = {{"mov", 0.4}, {"foc", 0.7}, {"luz", 0.3}, {"exi", 0.6}, {"dur", 0.5}, {"frag", 3}, {"cont", 1}};
  EXPECT_EQ(r.resultado()["controles"], esperado);
  EXPECT_TRUE(r.resultado()["preset"].is_null());
  const std::string texto = prueba_motor::leer(log);
  EXPECT_TRUE(std::regex_match(texto, std::regex(R"(\{"accion": "controles", "controles": \{"mov": 0\.4, "foc": 0\.7, )"
                                                 R"("luz": 0\.3, "exi": 0\.6, "dur": 0\.5, "frag": 3, "cont": 1\}, "ts": \d+\}\n)")))
      << texto;

  // Read back; the learned suggestion follows its switch.
  r = motor({"ajustes", "--preset", ""}, {{"RUVO_CRITERIO_DURACION", "0"}});
  EXPECT_EQ(r.resultado()["controles"], esperado);
  EXPECT_FALSE(r.resultado().contains("sugerencias"));
  EXPECT_EQ(lineas(log).size(), 1u);

  r = motor({"ajustes", "--cont", "-3600", "--frag", "0", "--dur", "-2"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.resultado()["controles"]["cont"], -3600);
  EXPECT_EQ(r.resultado()["controles"]["mov"], 0.4);
  EXPECT_EQ(lineas(log).size(), 2u);
}

TEST_F(Decisiones, FijarAplicaElLoteEnOrdenYAnotaCadaPin) {
  const fs::path d = p();
  const std::string v = clip();
  const std::string cambios = R"([{"video_file":")" + v + R"(","start":"0.5","end":1.5,"estado":"dentro"},)" +
                              R"({"video_file":")" + v + R"(","start":0.5,"end":1.5,"estado":"fuera"}])";
  const auto r = motor({"fijar", "--cambios", cambios});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json f = r.resultado()["fijados"];
  ASSERT_EQ(f.size(), 2u) << f.dump();
  EXPECT_EQ(f[0], Json({{"video_file", v}, {"start", 0.5}, {"end", 1.5}, {"estado", "dentro"}}));
  EXPECT_EQ(f[1]["estado"], "fuera");
  const Json pines = herramientas::leer_json(d / "rescates.json");
  ASSERT_EQ(pines.size(), 1u);
  EXPECT_EQ(pines[0]["estado"], "fuera");
  const auto l = lineas(d / "marnepo.jsonl");
  ASSERT_EQ(l.size(), 2u);
  Json sin_ts = l[1];
  ASSERT_TRUE(sin_ts["ts"].is_number_integer());
  sin_ts.erase("ts");
  EXPECT_EQ(sin_ts.dump(), Json({{"accion", "fijado"}, {"video_file", v}, {"usuario", {0.5, 1.5}}, {"estado", "fuera"},
                                 {"motivo_previo", nullptr}, {"exceso", nullptr}, {"r", nullptr}})
                               .dump());

  // An empty batch touches nothing.
  const auto antes = prueba_motor::bytes_de(d);
  const auto vacio = motor({"fijar", "--cambios", "[]"});
  EXPECT_EQ(vacio.resultado()["fijados"], Json::array());
  EXPECT_EQ(prueba_motor::bytes_de(d), antes);

  // `rescatar --quitar` frees the span and logs it.
  const auto q = motor({"rescatar", "--video", v, "--inicio", "0", "--fin", "2", "--quitar"});
  ASSERT_EQ(q.codigo, 0) << q.error;
  EXPECT_EQ(q.resultado()["rescates"], Json::array());
  EXPECT_EQ(lineas(d / "marnepo.jsonl").back()["accion"], "quitado");
  EXPECT_EQ(lineas(d / "marnepo.jsonl").back()["estado"], "libre");
}

// The log cannot be written (a folder stands at its path, which even root cannot append to).
TEST_F(Decisiones, UnRegistroQueNoSePuedeEscribirNoImpideElPin) {
  fs::create_directories(fs::path(p()) / "marnepo.jsonl");
  const auto r = motor({"rescatar", "--video", clip(), "--inicio", "0", "--fin", "1"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.resultado()["rescates"].size(), 1u);
  EXPECT_EQ(herramientas::leer_json(fs::path(p()) / "rescates.json").size(), 1u);
  EXPECT_NE(r.error.find("no se pudo escribir marnepo.jsonl"), std::string::npos) << r.error;
  // A setting is stored all the same.
  const auto a = motor({"ajustes", "--preset", "estricto"});
  ASSERT_EQ(a.codigo, 0) << a.error;
  EXPECT_EQ(a.resultado()["preset"], "estricto");
  EXPECT_EQ(ajustes_guardados()["controles"]["mov"], 0.35);
}

TEST_F(Decisiones, DosFijarALaVezGuardanLosDosPines) {
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    std::vector<std::unique_ptr<prueba_motor::Motor>> m;
    for (int k = 0; k < 2; ++k) {
      const std::string c = R"([{"video_file":")" + clip() + R"(","start":)" + std::to_string(vuelta * 4 + k * 2) +
                            R"(,"end":)" + std::to_string(vuelta * 4 + k * 2 + 1) + R"(,"estado":"dentro"}])";
      m.push_back(std::make_unique<prueba_motor::Motor>(
          std::vector<std::string>{"fijar", "--proyecto", p(), "--cambios", c}));
    }
    for (auto& x : m) ASSERT_EQ(x->terminar(), 0);
  }
  EXPECT_EQ(herramientas::leer_json(fs::path(p()) / "rescates.json").size(), 6u);
  EXPECT_EQ(lineas(fs::path(p()) / "marnepo.jsonl").size(), 6u);
}

// A change by row of the published table takes the row's file and span (whatever else it carries)
// and logs the row's reason and ratios.
TEST_F(Decisiones, FijarPorFilaDeLaMesa) {
  ASSERT_EQ(correr({"analizar", "--proyecto", p()}).codigo, 0);
  ASSERT_EQ(correr({"armar", "--proyecto", p()}).codigo, 0);
  const auto m = motor({"mesa"});
  ASSERT_EQ(m.codigo, 0) << m.error;
  const Json planos = m.resultado()["planos"];
  ASSERT_FALSE(planos.empty()) << m.resultado().dump();
  const Json fila = planos[0];
  const Json cambio = Json::array(
      {{{"id", fila["id"]}, {"video_file", "/otro.mp4"}, {"start", 0}, {"end", 1}, {"estado", "fuera"}}});
  const auto r = motor({"fijar", "--cambios", cambio.dump()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json f = r.resultado()["fijados"].at(0);
  EXPECT_EQ(f["video_file"], clip());
  EXPECT_EQ(f["start"], fila["i"]);
  EXPECT_EQ(f["end"], fila["f"]);
  EXPECT_EQ(f["id"], fila["id"]);
  EXPECT_EQ(f.contains("protegido"), fila.value("prot", false) == true);
  const Json l = lineas(fs::path(p()) / "marnepo.jsonl").back();
  EXPECT_EQ(l["usuario"], Json::array({fila["i"], fila["f"]}));
  EXPECT_EQ(l["r"], fila.contains("r") ? fila["r"] : Json(nullptr));
  EXPECT_EQ(l["motivo_previo"], fila.contains("mot") ? fila["mot"] : Json(nullptr));
}

// A link is stored with the audio's absolute path, whatever folder the command ran in; a link the
// cut cannot play (a relative path, also for a clip of no project; a clip of no project with an
// audio that is gone) is left out with its notice and does not stop the cut, and the cut is
// written anew instead of losing its timeline.
TEST_F(Decisiones, UnEnlaceQueNoSePuedeUsarNoQuitaElCorte) {
  ASSERT_EQ(motor({"analizar"}).codigo, 0);
  fs::create_directories(c_ / "audios");
  medios_prueba::Grabacion g;
  g.duracion = 6.0;
  fs::copy_file(medios_prueba::wav(g), c_ / "audios" / "Grabadora.wav");
  const Json enlace = Json::array({{{"clip", clip()}, {"audio", "./audios/Grabadora.wav"}, {"pos_s", 1.0}}});
  prueba_motor::Motor m({"-C", c_.ruta().string(), prueba_motor::programa(), "enlazar-audio", "--proyecto", p(),
                         "--poner", enlace.dump()},
                        {}, "/usr/bin/env");
  ASSERT_EQ(m.terminar(), 0) << m.error();
  const Json guardados = enlaces::leer(p());
  ASSERT_EQ(guardados.size(), 1u);
  EXPECT_EQ(guardados[0]["audio"], (c_ / "audios" / "Grabadora.wav").string());
  auto a = motor({"armar"});
  ASSERT_EQ(a.codigo, 0) << a.error;
  EXPECT_TRUE(a.de_tipo("aviso").empty() || a.de_tipo("aviso")[0]["codigo"] != "enlace_inutil");
  const fs::path xml = fs::path(p()) / "timeline.xml";
  ASSERT_TRUE(fs::exists(xml));

  // Entries written by hand into the file: each one unusable.
  const std::string ajeno = (c_ / "otra" / "B001.mp4").string(), perdido = (c_ / "audios" / "perdida.wav").string();
  enlaces::poner(p(), Json::array({{{"clip", clip()}, {"audio", "audios/Grabadora.wav"}, {"pos_s", 1.0}},
                                   {{"clip", ajeno}, {"audio", "Grabadora.wav"}, {"pos_s", 0.0}},
                                   {{"clip", ajeno + "x"}, {"audio", perdido}, {"pos_s", 0.0}}}));
  prueba_motor::escribir(xml, "del corte anterior");
  a = motor({"armar"});
  ASSERT_EQ(a.codigo, 0) << a.error;
  EXPECT_EQ(a.eventos.back()["estado"], "ok");
  std::vector<Json> inutiles;
  for (const Json& e : a.de_tipo("aviso"))
    if (e["codigo"] == "enlace_inutil") inutiles.push_back(e);
  ASSERT_EQ(inutiles.size(), 3u) << a.error;
  EXPECT_EQ(inutiles[0]["clip"], clip());
  EXPECT_EQ(inutiles[0]["motivo"], "ruta relativa");
  EXPECT_EQ(inutiles[1]["clip"], ajeno);
  EXPECT_EQ(inutiles[2], (Json{{"v", 1}, {"tipo", "aviso"}, {"codigo", "enlace_inutil"}, {"clip", ajeno + "x"},
                               {"audio", perdido}, {"motivo", "clip fuera del proyecto"}}));
  EXPECT_NE(prueba_motor::leer(xml).find("<xmeml"), std::string::npos);
  EXPECT_EQ(motor({"estado"}).resultado()["corte"], true);
}

// The user's files under `raiz` (the camera's and the project's own), without what the program
// writes in the project and its logs.
std::map<std::string, std::string> del_usuario(const fs::path& raiz) {
  auto r = prueba_motor::bytes_de(raiz);
  std::erase_if(r, [](const auto& f) {
    const fs::path rel = f.first;
    auto it = rel.begin();
    return it != rel.end() && *it == "proyecto" && ++it != rel.end() && proyecto::del_programa(it->string());
  });
  return r;
}

// 3,000 links written by hand to recordings that are not there, for clips of no project: the cut
// is built at once, each link skipped unprobed; the job stream and the table's review list name
// five and count them all; the link command reports them in the same form; no user file changes.
TEST_F(Decisiones, MilesDeEnlacesAGrabacionesQueNoEstanNoDetienenElCorte) {
  ASSERT_EQ(motor({"analizar"}).codigo, 0);
  Json lista = Json::array();
  for (int i = 0; i < 3000; ++i)
    lista.push_back({{"clip", (c_ / "otra" / ("C" + std::to_string(i) + ".MTS")).string()},
                     {"audio", (c_ / "grabadora" / ("ZOOM" + std::to_string(i) + ".WAV")).string()},
                     {"pos_s", 1.0 * i},
                     {"modo", "a mano"}});
  enlaces::poner(p(), lista);
  const auto antes = del_usuario(c_.ruta());

  const auto t0 = std::chrono::steady_clock::now();
  const auto a = correr({"-s", "KILL", "120", prueba_motor::programa(), "armar", "--proyecto", p()},
                        {{"XDG_DATA_HOME", (c_ / "datos").string()}}, "/usr/bin/timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
  ASSERT_EQ(a.codigo, 0) << a.error.substr(a.error.size() > 3000 ? a.error.size() - 3000 : 0);
  EXPECT_EQ(a.eventos.back()["estado"], "ok");
  std::vector<Json> avisos;
  for (const Json& e : a.de_tipo("aviso"))
    if (e["codigo"] == "enlace_inutil" || e["codigo"] == "enlaces_inutiles") avisos.push_back(e);
  ASSERT_EQ(avisos.size(), 6u);
  EXPECT_EQ(avisos[0], (Json{{"v", 1}, {"tipo", "aviso"}, {"codigo", "enlace_inutil"}, {"clip", lista[0]["clip"]},
                             {"audio", lista[0]["audio"]}, {"motivo", "clip fuera del proyecto"}}));
  EXPECT_EQ(avisos[4]["audio"], lista[4]["audio"]);
  EXPECT_EQ(avisos[5], (Json{{"v", 1}, {"tipo", "aviso"}, {"codigo", "enlaces_inutiles"}, {"cuantos", 3000}}));
  const std::string cuenta = "3000 enlaces sin usar";
  EXPECT_EQ(a.error.find(cuenta), a.error.rfind(cuenta));
  EXPECT_NE(a.error.find(cuenta), std::string::npos);
  EXPECT_EQ(del_usuario(c_.ruta()), antes);

  // The table's review list, in the form the application reads.
  const Json mesa = herramientas::leer_json(fs::path(p()) / "mesa.json");
  Json revisar = Json::array();
  for (const Json& r : mesa["revisar"])
    if (r["c"] == "enlace_inutil" || r["c"] == "enlaces_inutiles") revisar.push_back(r);
  ASSERT_EQ(revisar.size(), 6u) << revisar.dump();
  EXPECT_EQ(revisar[0], (Json{{"c", "enlace_inutil"}, {"n", "ZOOM0.WAV"}, {"audio", lista[0]["audio"]},
                              {"clip", lista[0]["clip"]}, {"motivo", "clip fuera del proyecto"}}));
  EXPECT_EQ(revisar[5], (Json{{"c", "enlaces_inutiles"}, {"n", "audios_enlazados.json"}, {"cuantos", 3000}}));

  // A change through the link command answers the same entries beside the links it keeps.
  const auto q = motor({"enlazar-audio", "--quitar", lista[2999]["clip"].get<std::string>()});
  ASSERT_EQ(q.codigo, 0) << q.error;
  EXPECT_EQ(q.resultado()["enlaces"].size(), 2999u);
  Json esperado = revisar;
  esperado[5]["cuantos"] = 2999;
  EXPECT_EQ(q.resultado()["inutiles"], esperado);
}

// A clip whose sound is 15 s of the speech a recorder heard whole: found, undone, redone.
TEST(EnlazarAudio, UnaGrabacionQueContieneElClip) {
  Carpeta c;
  const fs::path fuente = velandra::prueba::voz(120.0, 7);
  const fs::path grabadora = medios_prueba::por_ffmpeg(
      {"-i", "file:" + fuente.string(), "-f", "lavfi", "-i",
       "anoisesrc=color=pink:amplitude=0.02:sample_rate=16000:duration=120:seed=3", "-filter_complex",
       "[0:a]aresample=16000[v];[v][1:a]amix=inputs=2:duration=first[o]", "-map", "[o]", "-ac", "1", "-ar", "16000",
       "-c:a", "pcm_s16le"},
      "wav");
  const fs::path video = medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=15", "-ss", "40", "-t", "15", "-i",
       "file:" + fuente.string(), "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
       "-ar", "48000", "-metadata", "creation_time=2024-05-01T10:00:00.000000Z"},
      "mp4");
  fs::create_directories(c / "CamA");
  fs::copy_file(video, c / "CamA" / "A001.mp4");
  fs::copy_file(grabadora, c / "Grabadora.WAV");
  const std::string p = (c / "proyecto").string(), clip = (c / "CamA" / "A001.mp4").string(),
                    audio = (c / "Grabadora.WAV").string();
  ASSERT_EQ(correr({"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(),
                    "--sin-transcribir"})
                .codigo,
            0);
  const auto an = correr({"analizar", "--proyecto", p});
  ASSERT_EQ(an.codigo, 0) << an.error;

  const auto b = correr({"enlazar-audio", "--proyecto", p, "--archivo", audio, "--clip", clip});
  ASSERT_EQ(b.codigo, 0) << b.error;
  const Json res = b.resultado();
  ASSERT_EQ(res["resultados"].size(), 1u);
  ASSERT_EQ(res["resultados"][0]["ok"], true) << res.dump();
  EXPECT_NEAR(res["resultados"][0]["pos_s"].get<double>(), 40.0, 0.02);
  ASSERT_EQ(res["enlaces"].size(), 1u);
  EXPECT_EQ(res["enlaces"][0]["modo"], "auto");
  EXPECT_NEAR(res["enlaces"][0]["dur_s"].get<double>(), 120.0, 0.1);
  EXPECT_EQ(res["antes"], Json::array());
  const fs::path archivo = fs::path(p) / "audios_enlazados.json";
  const std::string guardado = prueba_motor::leer(archivo);

  // Undo, then redo with what the undo gave back: the file byte for byte.
  const auto q = correr({"enlazar-audio", "--proyecto", p, "--quitar", clip});
  ASSERT_EQ(q.codigo, 0) << q.error;
  EXPECT_EQ(q.resultado()["enlaces"], Json::array());
  ASSERT_EQ(q.resultado()["antes"].size(), 1u);
  const auto r = correr({"enlazar-audio", "--proyecto", p, "--poner", q.resultado()["antes"].dump()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(prueba_motor::leer(archivo), guardado);

  // The waveforms of the hand alignment; a position that is no number is refused.
  const Json pedido = {{"clip", clip}, {"audio", audio}, {"pos_s", "40"}};
  const auto o = correr({"enlazar-audio", "--proyecto", p, "--ondas", pedido.dump(), "--quitar", clip});
  ASSERT_EQ(o.codigo, 0) << o.error;
  const Json w = o.resultado();
  EXPECT_EQ(w["sr"], 100);
  EXPECT_EQ(w["desde_s"], 10.0);
  EXPECT_NEAR(static_cast<double>(w["cam"].size()), 1500.0, 2.0);
  EXPECT_NEAR(static_cast<double>(w["audio"].size()), 7500.0, 2.0);
  EXPECT_EQ(prueba_motor::leer(archivo), guardado);
  for (const Json& malo : {Json("nan"), Json("inf"), Json(true)}) {
    Json m = pedido;
    m["pos_s"] = malo;
    const auto x = correr({"enlazar-audio", "--proyecto", p, "--ondas", m.dump()});
    EXPECT_EQ(x.de_tipo("error").at(0)["codigo"], "enlace_invalido") << malo.dump();
  }
  // A video file is no audio to link.
  const Json mp4 = Json::array({{{"clip", clip}, {"audio", clip}, {"pos_s", 1.0}}});
  EXPECT_EQ(correr({"enlazar-audio", "--proyecto", p, "--poner", mp4.dump()}).de_tipo("error").at(0)["codigo"], "enlace_invalido");
  EXPECT_EQ(prueba_motor::leer(archivo), guardado);
}

}  // namespace
