// `ruvo analizar` and `ruvo armar` paused as each of their stages begins (RUVO_PRUEBA_PAUSA), on
// one small generated event with a recorder folder: the last line and the files agree (a paused
// job leaves no result, no finished run, and the previous plan and XML untouched), and the next
// run finishes with what an uninterrupted run gives, times and folders masked.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::Motor;

using Entorno = std::vector<std::pair<std::string, std::optional<std::string>>>;

// No speech model anywhere: the microphone stage fails alone, the same way in every run.
Entorno entorno(const fs::path& raiz, const std::string& pausa = "") {
  Entorno e = {{"RUVO_VISTA", "0"}, {"RUVO_WORKERS", "1"}, {"QUELMORA_BASE", (raiz / "base").string()}};
  e.emplace_back("RUVO_PRUEBA_PAUSA", pausa.empty() ? std::nullopt : std::optional<std::string>(pausa));
  return e;
}

// Two cameras of one clip each and a recorder folder with one file, under `raiz`; the project's path.
fs::path crear_evento(const fs::path& raiz) {
  std::vector<std::string> args = {"crear", "--proyecto", (raiz / "proyecto").string(), "--nombre", "N"};
  int i = 0;
  for (const char* cam : {"A", "B"}) {
    const fs::path carpeta = raiz / (std::string("Cam") + cam);
    fs::create_directories(carpeta);
    medios_prueba::Video v;
    v.segmentos = {{"testsrc2", 1.5}, {"smptebars", 1.5}};
    v.audio.tipo = medios_prueba::TipoAudio::seno;
    v.creacion = "2024-05-01T10:00:0" + std::to_string(i++) + ".000000Z";
    fs::copy_file(medios_prueba::video(v), carpeta / "C0001.MP4");
    args.insert(args.end(), {"--camara", std::string(cam) + "=" + carpeta.string()});
  }
  fs::create_directories(raiz / "audio" / "MIC");
  medios_prueba::Grabacion g;
  g.duracion = 4.0;
  fs::copy_file(medios_prueba::wav(g), raiz / "audio" / "MIC" / "ZOOM0001.WAV");
  args.insert(args.end(), {"--audio", (raiz / "audio").string(), "--sin-transcribir"});
  const auto r = prueba_motor::correr(args);
  EXPECT_EQ(r.codigo, 0) << r.error;
  fs::create_directories(raiz / "base");
  return raiz / "proyecto";
}

// The text of a file with the event's folder as "<raiz>" and the clock readings masked.
std::string enmascarado(const fs::path& archivo, const fs::path& raiz) {
  std::string t = prueba_motor::leer(archivo);
  for (std::size_t i; (i = t.find(raiz.string())) != std::string::npos;) t.replace(i, raiz.string().size(), "<raiz>");
  static const std::regex momento(R"re("(analyzed_at|file_mtime|created_at|generado|fecha)": ("[^"]*"|[0-9.e+-]+))re");
  return std::regex_replace(t, momento, "\"$1\": \"<t>\"");
}

// The exit status of a job ended by a pause or a stop, as the exit table gives it.
constexpr int INTERRUMPIDO = 130;

Json ultimo(const Motor& m) {
  const auto ev = m.eventos();
  return ev.empty() ? Json() : ev.back();
}

bool entro(const Motor& m, const std::string& etapa) {
  for (const Json& e : m.de_tipo("etapa"))
    if (e["id"] == etapa) return true;
  return false;
}

std::size_t corridas(const fs::path& proyecto) {
  const fs::path s = proyecto / "sellos.json";
  if (!fs::exists(s)) return 0;
  const Json j = herramientas::leer_json(s);
  return j.contains("corridas") ? j["corridas"].size() : 0;
}

// The job record and the files agree with a paused end: every JSON file loads, no result went out.
void comprobar_pausado(const Motor& m, const fs::path& proyecto, const std::string& comando) {
  EXPECT_EQ(ultimo(m)["tipo"], "fin");
  EXPECT_EQ(ultimo(m)["estado"], "pausado") << m.error();
  EXPECT_TRUE(m.de_tipo("resultado").empty());
  const Json p = herramientas::leer_json(proyecto / "proyecto.json");
  EXPECT_EQ(p["trabajo"]["comando"], comando);
  EXPECT_EQ(p["trabajo"]["estado"], "pausado");
  for (const auto& e : fs::recursive_directory_iterator(proyecto)) {
    if (e.path().extension() == ".json") { EXPECT_NO_THROW(herramientas::leer_json(e.path())) << e.path(); }
  }
  EXPECT_FALSE(fs::exists(proyecto / ".timeline.xml.nuevo"));
}

class PausaAnalizar : public ::testing::TestWithParam<const char*> {};

TEST_P(PausaAnalizar, NoDejaCorridaYLaSiguienteTerminaIgual) {
  if (!fs::exists(prueba_motor::programa())) GTEST_SKIP() << "sin el programa ruvo";
  const std::string etapa = GetParam();
  Carpeta c;
  const fs::path ref = crear_evento(c / "ref"), pausa = crear_evento(c / "pausa");
  // The uninterrupted run beside the paused one.
  Motor entero({"analizar", "--proyecto", ref.string()}, entorno(c / "ref"));
  auto fin_entero = std::async(std::launch::async, [&] { return entero.terminar(); });
  Motor pausado({"analizar", "--proyecto", pausa.string()}, entorno(c / "pausa", "analizar:" + etapa));
  EXPECT_EQ(pausado.terminar(), INTERRUMPIDO) << pausado.error();
  EXPECT_EQ(fin_entero.get(), 0) << entero.error();
  ASSERT_EQ(ultimo(entero)["estado"], "ok") << entero.error();
  ASSERT_TRUE(entro(pausado, etapa)) << "la etapa no se anunció: " << pausado.crudo();
  comprobar_pausado(pausado, pausa, "analizar");
  EXPECT_EQ(corridas(pausa), 0u);

  const auto r = prueba_motor::correr({"analizar", "--proyecto", pausa.string()}, entorno(c / "pausa"));
  ASSERT_FALSE(r.eventos.empty());
  EXPECT_EQ(r.eventos.back()["estado"], "ok") << r.error;
  EXPECT_TRUE(r.resultado().is_object());
  EXPECT_EQ(corridas(pausa), 1u);
  EXPECT_EQ(enmascarado(pausa / "footage_analysis.json", c / "pausa"), enmascarado(ref / "footage_analysis.json", c / "ref"));
}

INSTANTIATE_TEST_SUITE_P(Etapas, PausaAnalizar,
                         ::testing::Values("escenas", "curvas", "audio", "calidad", "microfonos", "personas"));

class PausaArmar : public ::testing::TestWithParam<const char*> {};

TEST_P(PausaArmar, DejaElPlanAnteriorYLaSiguienteTerminaIgual) {
  if (!fs::exists(prueba_motor::programa())) GTEST_SKIP() << "sin el programa ruvo";
  const std::string etapa = GetParam();
  Carpeta c;
  const fs::path d = crear_evento(c.ruta());
  const auto a = prueba_motor::correr({"analizar", "--proyecto", d.string()}, entorno(c.ruta()));
  ASSERT_EQ(a.codigo, 0) << a.error;
  const auto primero = prueba_motor::correr({"armar", "--proyecto", d.string()}, entorno(c.ruta()));
  ASSERT_FALSE(primero.eventos.empty());
  ASSERT_EQ(primero.eventos.back()["estado"], "ok") << primero.error;
  const std::vector<std::string> archivos = {"edit_plan.json", "run_number.json", "timeline.xml", "mesa.json"};
  std::vector<std::string> antes;
  for (const auto& f : archivos) {
    ASSERT_TRUE(fs::exists(d / f)) << f;
    antes.push_back(prueba_motor::leer(d / f));
  }

  Motor pausado({"armar", "--proyecto", d.string()}, entorno(c.ruta(), "armar:" + etapa));
  EXPECT_EQ(pausado.terminar(), INTERRUMPIDO) << pausado.error();
  ASSERT_TRUE(entro(pausado, etapa)) << "la etapa no se anunció: " << pausado.crudo();
  comprobar_pausado(pausado, d, "armar");
  EXPECT_FALSE(herramientas::leer_json(d / "proyecto.json").value("armado_ok", true));
  for (std::size_t i = 0; i < archivos.size(); ++i) EXPECT_EQ(prueba_motor::leer(d / archivos[i]), antes[i]) << archivos[i];

  const auto r = prueba_motor::correr({"armar", "--proyecto", d.string()}, entorno(c.ruta()));
  ASSERT_FALSE(r.eventos.empty());
  EXPECT_EQ(r.eventos.back()["estado"], "ok") << r.error;
  EXPECT_EQ(r.resultado()["planos"], primero.resultado()["planos"]);
  EXPECT_TRUE(herramientas::leer_json(d / "proyecto.json").value("armado_ok", false));
  // The resumed build is the second one to finish: run 2, else the same plan and XML.
  EXPECT_EQ(herramientas::leer_json(d / "run_number.json")["n"], 2);
  Json plan = herramientas::leer_json(d / "edit_plan.json"), previo = herramientas::cargar(antes[0]);
  EXPECT_EQ(plan["run"], 2);
  for (Json* p : {&plan, &previo}) {
    (*p)["run"] = nullptr;
    (*p)["created_at"] = nullptr;
    (*p)["metadata"]["created_at"] = nullptr;
  }
  EXPECT_EQ(plan, previo);
  static const std::regex corrida(R"((Seleccionados|Rechazados|Sin usar|Selects|Rejected|Unused) 0[12])");
  EXPECT_EQ(std::regex_replace(prueba_motor::leer(d / "timeline.xml"), corrida, "$1 NN"),
            std::regex_replace(antes[2], corrida, "$1 NN"));
}

INSTANTIATE_TEST_SUITE_P(Etapas, PausaArmar,
                         ::testing::Values("candidatos", "medicion", "personas", "recorte", "cortes", "xml"));

// The stages a run announced, in their order, each once.
std::vector<std::string> etapas_de(const Motor& m) {
  std::vector<std::string> r;
  for (const Json& e : m.de_tipo("etapa")) {
    const std::string id = e["id"].get<std::string>();
    if (std::find(r.begin(), r.end(), id) == r.end()) r.push_back(id);
  }
  return r;
}

class PararConSigterm : public ::testing::TestWithParam<const char*> {};

// A fresh event under `raiz`, analysed first unless the command is the analysis itself.
fs::path evento_para(const std::string& comando, const fs::path& raiz) {
  const fs::path d = crear_evento(raiz);
  if (comando != "analizar") {
    const auto a = prueba_motor::correr({"analizar", "--proyecto", d.string()}, entorno(raiz));
    EXPECT_EQ(a.codigo, 0) << a.error;
  }
  return d;
}

// SIGTERM with no order (the system, another program) at every stage that a whole run of the
// command announces pauses the job, whichever handler it has installed by then (the frame's, the
// analysis' save, the cut's): `fin` "pausado" is the last line, the status is the exit table's for
// an interruption, nothing of the job's group is left, and the next run ends "ok".
TEST_P(PararConSigterm, CadaEtapaQuedaPausadaConElEstadoDeLaTabla) {
  if (!fs::exists(prueba_motor::programa())) GTEST_SKIP() << "sin el programa ruvo";
  const std::string comando = GetParam();
  // The speech probe runs the cut's stages.
  const std::string de = comando == "analizar" ? "analizar" : "armar";
  Carpeta c;
  const fs::path ref = evento_para(comando, c / "ref");
  Motor entero({comando, "--proyecto", ref.string()}, entorno(c / "ref"));
  ASSERT_EQ(entero.terminar(), 0) << entero.error();
  ASSERT_EQ(ultimo(entero)["estado"], "ok") << entero.error();
  const std::vector<std::string> etapas = etapas_de(entero);
  ASSERT_FALSE(etapas.empty()) << entero.crudo();

  for (const std::string& etapa : etapas) {
    SCOPED_TRACE(comando + " " + etapa);
    const fs::path raiz = c / etapa, d = evento_para(comando, raiz);
    Motor m({comando, "--proyecto", d.string()}, entorno(raiz, de + ":" + etapa + ":sigterm"));
    EXPECT_EQ(m.terminar(), INTERRUMPIDO) << m.error();
    ASSERT_TRUE(entro(m, etapa)) << m.crudo();
    comprobar_pausado(m, d, comando);
    EXPECT_EQ(prueba_motor::grupo_vacio(m.pid()), std::vector<pid_t>{});
    const auto r = prueba_motor::correr({comando, "--proyecto", d.string()}, entorno(raiz));
    ASSERT_FALSE(r.eventos.empty()) << r.error;
    EXPECT_EQ(r.eventos.back()["estado"], "ok") << r.error;
    EXPECT_EQ(r.codigo, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Comandos, PararConSigterm, ::testing::Values("analizar", "discursos", "armar"));

}  // namespace
