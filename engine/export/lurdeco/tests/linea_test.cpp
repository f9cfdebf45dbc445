/*
 * Runs the exporter from its command line to the finished timeline.xml. Most tests start the real
 * program through correr and check its exit code, its two output streams and the document; those
 * that replace services call lurdeco::programa inside the test process. Proyecto supplies a small
 * valid plan with one kept and one discarded stretch of the same clip. Exit code 2 means a command
 * line that could not be parsed, and 1 a failure after that.
 */
#include "lurdeco/linea.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "herramientas/archivos.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "xml_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using ::prueba::Carpeta;

// Built from the source folder, so the test does not depend on the directory it is started from.
const fs::path ESQUEMA = fs::path(RUVO_SOURCE_DIR) / "engine/export/lurdeco/tests/datos/xmeml.rng";

// A file that cannot be opened gives an empty string, so a missing document shows up as a failed
// search for its text.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The two streams are kept apart because the tests check which one carries a message. entrada
// becomes the program's standard input; when empty, the size question meets the end of input at
// once instead of waiting for a person.
plataforma::ResultadoProceso correr(const std::vector<std::string>& args, const std::string& entrada = "") {
  std::vector<std::string> argv = {LURDECO_PROGRAMA};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 120;
  o.entrada = entrada;
  return plataforma::ejecutar(argv, o);
}

// A project folder with its plan in Caldovia/ over one generated clip.
struct Proyecto {
  // Must stay declared before plan, whose initialiser already uses it.
  Carpeta c;
  fs::path plan = c / "Caldovia" / "edit_plan.json";
  fs::path video;
  explicit Proyecto(Json extra = Json::object()) {
    medios_prueba::Video v;
    v.duracion = 3;
    fs::create_directories(plan.parent_path());
    video = c / "A001.mp4";
    // The copy's name matters: tests below look for A001 in the document's clip names, and the
    // microphone data refers to the camera by it.
    fs::copy_file(medios_prueba::video(v), video);
    Json p = {{"timeline", {{{"video_file", video.string()}, {"start", 0.5}, {"end", 2.5}, {"camera_id", "A"},
                             {"fps", 25}, {"frame_count", 75}}}},
              {"discard_log", {{{"video_file", video.string()}, {"start", 2.5}, {"end", 3.0}, {"reason", "movido"}}}}};
    // Keys in extra replace those of the base plan as a whole; nothing is merged inside them.
    for (const auto& [k, x] : extra.items()) p[k] = x;
    herramientas::escribir_json(plan, p);
  }
};

TEST(LineaTest, AyudaYLineaRechazada) {
  const auto ayuda = correr({"--help"});
  EXPECT_EQ(ayuda.codigo, 0);
  for (const char* t : {"Footage folder (looks for edit_plan.json inside)", "Direct path to edit_plan.json",
                        "Output .xml path", "Sequence preset (1-5) or WxH e.g. 1920x1080 \u2014 skips interactive prompt"})
    EXPECT_NE(ayuda.salida.find(t), std::string::npos) << t << "\n" << ayuda.salida;
  struct Caso {
    std::vector<std::string> args;
    std::string error;
  };
  // The last row shows that an option is not accepted as the value of another: --output fails
  // rather than taking "--sequence" as its path.
  for (const Caso& k : std::vector<Caso>{{{"--nada"}, "unrecognized arguments: --nada"},
                                         {{"--sequence"}, "argument --sequence: expected one argument"},
                                         {{"/a", "/b"}, "unrecognized arguments: /b"},
                                         {{"--output", "--sequence", "4"}, "argument --output: expected one argument"}}) {
    const auto r = correr(k.args);
    EXPECT_EQ(r.codigo, 2) << k.args[0];
    EXPECT_NE(r.error.find("usage: lurdeco"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(k.error), std::string::npos) << r.error;
  }
}

TEST(LineaTest, DeDondeSaleElPlan) {
  Carpeta c;
  struct Caso {
    std::vector<std::string> args;
    std::string linea;
  };
  herramientas::escribir_texto(c / "vacio.json", R"({"timeline": []})");
  herramientas::escribir_texto(c / "lista.json", "[]");
  const std::string falta = (c / "Caldovia" / "edit_plan.json").string();
  // An empty --edit-plan counts as not given: alone it leads to the error that asks for a plan,
  // and with a folder the search goes on in that folder's Caldovia. These expected failures are
  // reported on standard output with exit code 1.
  for (const Caso& k : std::vector<Caso>{
           {{}, "ERROR: give the footage folder (footage_folder) or --edit-plan with the path of edit_plan.json\n"},
           {{"--edit-plan", ""}, "--edit-plan"},
           {{c.ruta().string()}, "ERROR: edit_plan.json not found at " + falta + "\n"},
           {{"--edit-plan", "", c.ruta().string()}, "ERROR: edit_plan.json not found at " + falta + "\n"},
           {{"--edit-plan", (c / "vacio.json").string()},
            "ERROR: timeline is empty in edit_plan.json \u2014 run tramonte first\n"},
       }) {
    const auto r = correr(k.args);
    EXPECT_EQ(r.codigo, 1) << r.salida << r.error;
    EXPECT_NE(r.salida.find(k.linea), std::string::npos) << r.salida;
  }
  // Valid JSON whose root is not an object fails later, so its message goes to standard error with
  // the program's prefix instead.
  const auto lista = correr({"--edit-plan", (c / "lista.json").string()});
  EXPECT_EQ(lista.codigo, 1);
  EXPECT_NE(lista.error.find("lurdeco: ERROR:"), std::string::npos) << lista.error;
}

TEST(LineaTest, PlanDeLaCarpetaOElDado) {
  Proyecto p;
  // The folder's plan, next to it.
  auto r = correr({p.c.ruta().string(), "--sequence", "1"});
  ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
  const fs::path salida = p.plan.parent_path() / "timeline.xml";
  xml_prueba::Documento d(salida);
  EXPECT_EQ(xml_prueba::fallas_esquema(d, ESQUEMA), std::vector<std::string>{});
  EXPECT_EQ(xml_prueba::fallas_ids(d), std::vector<std::string>{});
  const std::string doc = leer(salida);
  // The plan has no run number, so both sequences are numbered 01; the second half of the test
  // sets run to 7 and expects 07.
  EXPECT_NE(doc.find("<name>Seleccionados 01</name>"), std::string::npos);
  EXPECT_NE(doc.find("<name>Rechazados 01</name>"), std::string::npos);
  EXPECT_NE(r.salida.find("  [XML] 1 clips → " + salida.string()), std::string::npos) << r.salida;

  // --edit-plan wins over the folder; the document goes next to that plan, or to --output.
  const fs::path otro = p.c / "x" / "plan.json";
  fs::create_directories(otro.parent_path());
  Json plan = herramientas::leer_json(p.plan);
  plan["run"] = 7;
  herramientas::escribir_json(otro, plan);
  // The folder passed here does not exist, and that must not matter, because --edit-plan decides
  // alone. It also covers the form with an equals sign.
  r = correr({"--edit-plan", otro.string(), (p.c / "nada").string(), "--sequence=3"});
  ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
  EXPECT_NE(leer(otro.parent_path() / "timeline.xml").find("<name>Seleccionados 07</name>"), std::string::npos);
  r = correr({"--edit-plan", otro.string(), "--output", (p.c / "fuera.xml").string(), "--sequence", "2"});
  ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
  EXPECT_TRUE(fs::exists(p.c / "fuera.xml"));
}

TEST(LineaTest, TamanoDeLaSecuencia) {
  Proyecto p;
  const std::string invalido = "'. Use 1-5 or WxH (e.g. 1920x1080)\n";
  struct Caso {
    std::vector<std::string> args;
    std::string entrada;
    int codigo;
    std::string esperado;  // the format's size line, or the error line on standard output
  };
  // A value is either a preset from 1 to 5 or two positive numbers around an x of either case.
  // Spaces and a plus sign are tolerated, and a third part is ignored, so 1280x720x5 means
  // 1280x720. An empty value asks the question, just like leaving the option out: the answer 3
  // gives 1080x1080.
  for (const Caso& k : std::vector<Caso>{
           {{"--sequence", "4"}, "", 0, "<width>3840</width><height>2160</height>"},
           {{"--sequence", "1080X1920"}, "", 0, "<width>1080</width><height>1920</height>"},
           {{"--sequence", "1280x720x5"}, "", 0, "<width>1280</width><height>720</height>"},
           {{"--sequence", " 640 x +360 "}, "", 0, "<width>640</width><height>360</height>"},
           {{"--sequence", ""}, "3\n", 0, "<width>1080</width><height>1080</height>"},
           {{}, "5\n", 0, "<width>2160</width><height>3840</height>"},
           {{"--sequence", "6"}, "", 1, "ERROR: invalid --sequence value '6" + invalido},
           {{"--sequence", "square"}, "", 1, "ERROR: invalid --sequence value 'square" + invalido},
           {{"--sequence", "0x0"}, "", 1, "ERROR: invalid --sequence value '0x0" + invalido},
           {{"--sequence", "-5x10"}, "", 1, "ERROR: invalid --sequence value '-5x10" + invalido},
           {{"--sequence", "1920x"}, "", 1, ""},
           {{}, "", 1, ""},  // the question meets the end of its input
       }) {
    const std::string como = k.args.empty() ? "(none)" : k.args.back();
    // The cases share one project, so the document of the previous case has to go; otherwise it
    // could pass for this one's, or make a rejected size look as if it had written something.
    fs::remove(p.plan.parent_path() / "timeline.xml");
    std::vector<std::string> args = {"--edit-plan", p.plan.string()};
    args.insert(args.end(), k.args.begin(), k.args.end());
    const auto r = correr(args, k.entrada);
    EXPECT_EQ(r.codigo, k.codigo) << como << r.salida << r.error;
    if (k.codigo == 0) {
      EXPECT_NE(leer(p.plan.parent_path() / "timeline.xml").find(k.esperado), std::string::npos) << como;
    } else {
      EXPECT_FALSE(fs::exists(p.plan.parent_path() / "timeline.xml")) << como;
      // An empty esperado marks failures that are reported on standard error with the general
      // prefix, not on standard output.
      if (!k.esperado.empty()) EXPECT_NE(r.salida.find(k.esperado), std::string::npos) << como << r.salida;
      else EXPECT_NE(r.error.find("lurdeco: ERROR:"), std::string::npos) << como << r.error;
    }
  }
}

TEST(LineaTest, SinAudioDeMicrofonosElDocumentoSale) {
  Proyecto p;
  // Services are functions held in memory, so they cannot be handed to a separate program; the
  // exporter is called directly, and its arguments carry no program name.
  lurdeco::ServiciosPrograma servicios;
  auto& m = servicios.microfonos;
  m.registros = [](const fs::path&) { return Json{{"/g/a.wav", {{"duracion_s", 2.0}}}}; };
  // Only this second step fails. The exporter must turn the exception into a notice with its text
  // and still finish with code 0.
  m.reemplazos = [](const Json&, const Json&, const fs::path&) -> Json { throw std::runtime_error("velandra.json roto"); };
  testing::internal::CaptureStdout();
  const int codigo = lurdeco::programa({"--edit-plan", p.plan.string(), "--sequence", "1"}, servicios);
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(codigo, 0);
  EXPECT_NE(salida.find("  [XML] sin audio de micrófonos (velandra.json roto)\n"), std::string::npos) << salida;
  // The records read before the failure stay: the recording is in the microphone bin.
  const std::string doc = leer(p.plan.parent_path() / "timeline.xml");
  EXPECT_NE(doc.find("<name>a.wav</name>"), std::string::npos);
  EXPECT_EQ(doc.find("velandra-"), std::string::npos);
}

// Two exports in one process, each with its own services: the second, given neither recorder
// audio nor discard labels, has none of the first's recording and files its discard by reason.
TEST(LineaTest, CadaCorridaUsaSusServicios) {
  Proyecto p;
  lurdeco::ServiciosPrograma con;
  con.microfonos.registros = [](const fs::path&) { return Json{{"/g/a.wav", {{"duracion_s", 2.0}}}}; };
  con.rechazos.frase = [](const Json&, const std::string&) { return std::string("frase de la mesa"); };
  const fs::path xml = p.plan.parent_path() / "timeline.xml";
  testing::internal::CaptureStdout();
  const int primero = lurdeco::programa({"--edit-plan", p.plan.string(), "--sequence", "1"}, con);
  // Both runs write to the same path, so the first document has to be read before the second run
  // replaces it.
  const std::string doc1 = leer(xml);
  const int segundo = lurdeco::programa({"--edit-plan", p.plan.string(), "--sequence", "1"}, {});
  testing::internal::GetCapturedStdout();
  const std::string doc2 = leer(xml);
  ASSERT_EQ(primero, 0);
  ASSERT_EQ(segundo, 0);
  EXPECT_NE(doc1.find("<name>a.wav</name>"), std::string::npos);
  EXPECT_NE(doc1.find("A001 [frase de la mesa]"), std::string::npos);
  EXPECT_EQ(doc2.find("<name>a.wav</name>"), std::string::npos);
  EXPECT_EQ(doc2.find("frase de la mesa"), std::string::npos);
  // With no phrase service, the discard's name falls back to the reason written in the plan,
  // "movido".
  EXPECT_NE(doc2.find("A001 [movido]"), std::string::npos);
}

}  // namespace

namespace {

// The program reads the recorder measurement of the plan's folder: a recording placed over the
// speech clip plays under it in the document.
TEST(LineaTest, ElAudioDelMicrofonoVaBajoElPlanoDeVoz) {
  Proyecto p;
  Json plan = herramientas::leer_json(p.plan);
  // This instant has to fall inside the recording below: with epoch 995.0 and 20 s it lasts until
  // 1015.0, so 1000.5 is 5.5 s into it. Moving either number outside that span would leave nothing
  // to place under the clip.
  plan["timeline"][0]["absolute_start"] = 1000.5;
  plan["timeline"][0]["is_speech"] = true;
  herramientas::escribir_json(p.plan, plan);
  const fs::path datos = p.plan.parent_path();
  fs::create_directories(datos / "velandra");
  medios_prueba::Grabacion g;
  g.duracion = 20.0;
  g.tasa = 48000;
  // The corrected copy is the only audio file created. The original named in grabacion is just the
  // key of its record, and the document is expected to refer to the copy.
  fs::copy_file(medios_prueba::wav(g), datos / "velandra" / "Z0001_corregido.wav");
  const std::string grabacion = (p.c / "audio" / "ZOOM" / "Z0001.WAV").string();
  const Json velandra = {
      {"version", 5},
      {"carpeta_audio", (p.c / "audio").string()},
      {"archivos",
       {{grabacion,
         {{"clase", "voz"},
          {"duracion_s", 20.0},
          {"nivel_db", -28.0},
          {"anclaje", {{"estado", "anclado"}, {"epoch", 995.0}}},
          {"sincronia", {{"estado", "fino"}, {"epoch", 995.0}, {"camaras", {"A001"}}, {"saltos", Json::array()}}},
          {"audio_corregido", (datos / "velandra" / "Z0001_corregido.wav").string()},
          {"factor_copia", 1.0}}}}}};
  // Written beside the plan before the program starts, because that is the folder where the
  // program looks for it; no option on the command line mentions it.
  herramientas::escribir_json(datos / "velandra.json", velandra);
  const auto r = correr({"--edit-plan", p.plan.string(), "--sequence", "1"});
  ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
  const std::string doc = leer(datos / "timeline.xml");
  EXPECT_NE(doc.find("Z0001_corregido.wav"), std::string::npos) << doc.substr(0, 4000);
}

}  // namespace
