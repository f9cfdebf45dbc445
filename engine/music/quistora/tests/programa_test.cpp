// The program `quistora` on story plans the story planner wrote for a cut of generated clean
// clips and a 120 BPM song: its lines, its exit status, the folder it reads.
#include <gtest/gtest.h>

#include <sstream>

#include "herramientas/archivos.h"
#include "holvendra/holvendra.h"
#include "media/generador.h"
#include "plataforma/archivos.h"
#include "plataforma/subproceso.h"
#include "prueba/captura.h"
#include "prueba/carpeta.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/perfil_clip.h"
#include "quistora/quistora.h"
#include "trivasco/tests/cancion_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Runs the built quistora program on plans from holvendra::ensure_story_plan and compares its
// output and exit status with the report stored in the plan. The suite setup builds one passing
// plan in a shared folder, with the clip profiles, song analysis and selection files it depends
// on. Tests read that folder and put their altered copies in a folder of their own, so the shared
// plan must stay unchanged. Exit status 0 goes with PASS and 1 with a FAIL verdict, while an input
// that cannot be judged gives another nonzero status.
plataforma::ResultadoProceso quistora_cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {RUVO_BINARY_DIR "/bin/quistora"};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso op;
  // Captured so that tests can require an empty error stream on success and a message on
  // unreadable input.
  op.capturar_error = true;
  op.limite_s = 120.0;
  return plataforma::ejecutar(argv, op);
}

// The duration and section are derived from the range and the speech flag, so a record cannot
// contradict itself.
Json toma(const fs::path& v, double start, double end, bool habla) {
  return {{"video_file", v.string()}, {"start", start}, {"end", end}, {"duration", end - start},
          {"section", habla ? "speech" : "dance"}, {"is_speech", habla}, {"score", 0.6}};
}

// 60 code points, two of them not ASCII.
const std::string kTitulo = "Canción de la fiesta del verano en el patio de atrás, versió";

class Programa : public ::testing::Test {
 protected:
  // Runs once for the suite. The profiles, the song with its cached analysis and the two music
  // files must be on disk before the planner runs, because it is given only the edit plan and the
  // folder.
  static void SetUpTestSuite() {
    dir_ = new fs::path(prueba::carpeta("quistora-programa"));
    const fs::path a = medios_prueba::video({.duracion = 30.0, .patron = "smptebars"});
    const fs::path b = medios_prueba::video({.duracion = 30.0, .ancho = 352, .alto = 198, .patron = "smptebars"});
    Json tl = Json::array({toma(a, 0, 4, true)});
    // Short shots, as many as the song's slots need.
    for (int i = 0; i < 6; ++i) {
      // Each file's shots start 2 s apart and last 1.6 s, so no two of them share material. The
      // twelve shots give 19.2 s of music between the two speech clips.
      tl.push_back(toma(a, 4 + 2 * i, 5.6 + 2 * i, false));
      tl.push_back(toma(b, 2 * i, 1.6 + 2 * i, false));
    }
    tl.push_back(toma(b, 24, 28, true));
    std::ostringstream o;
    const Json edit_plan = {{"version", 1}, {"timeline", tl}};
    quibrano::ensure_clip_profiles(edit_plan, *dir_, quibrano::personas_con(ostrival::get_detr_model), false, o);
    trivasco_prueba::Cancion c;
    c.duration = 120.0;
    // A beat every 0.5 s is 120 BPM, the default tempo of the song record; it must change with
    // that tempo.
    c.beats = trivasco_prueba::cada(0.5, 0.0, 120.0);
    c.sections = {trivasco_prueba::seccion(0, 60, "verse"), trivasco_prueba::seccion(60, 120, "chorus", 0.9)};
    const fs::path audio = *dir_ / "musica/fiesta.wav";
    trivasco_prueba::sembrar(audio, c);
    herramientas::escribir_json(*dir_ / "music_candidates.json",
                                {{"candidates", {{{"id", "f"}, {"title", kTitulo}, {"file", audio.string()}}}}});
    herramientas::escribir_json(*dir_ / "music_selection.json", {{"approved", {"f"}}});
    *plan_ = Json();
    *salida_ = prueba::salida_de([&] { *plan_ = holvendra::ensure_story_plan(edit_plan, *dir_, {quistora::evaluador()}); });
  }
  // Static members hold the setup's results for all tests, since the framework makes a new fixture
  // object for each one. The member otra below is not static, so each test gets a fresh folder.
  static inline fs::path* dir_ = nullptr;
  static inline Json* plan_ = new Json();
  static inline std::string* salida_ = new std::string();
  prueba::Carpeta otra{"quistora-programa"};
};

TEST_F(Programa, PlanDirigidoPasaConLaPlantillaDeSerie) {
  // Stops here with the planner's output if no plan was made; the indexing below needs an object.
  ASSERT_TRUE(plan_->is_object()) << *salida_;
  const Json& v = (*plan_)["report"]["quistora"];
  EXPECT_EQ(v["pass"], true) << v.dump();
  EXPECT_NE(salida_->find("  [Director] métricas: PASS (" + v["summary"].get<std::string>() + ")\n"), std::string::npos)
      << *salida_;
  const Json& b = (*plan_)["report"]["blocks"][0];
  const auto r = quistora_cli({(*dir_ / "story_plan.json").string()});
  EXPECT_EQ(r.codigo, 0) << r.error;
  // The expected text is built from the report, so the program must reach the same figures as the
  // planner's own evaluation. The title is cut at 50 code points, not bytes: the ó before the cut
  // takes two bytes, so a cut at 50 bytes would lose the final r.
  EXPECT_EQ(r.salida, v["summary"].get<std::string>() + "\n  " + b["slot"].get<std::string>() + ": " +
                          b["chosen"].dump() + "/" + b.value("stretched_slots", b["n_slots"]).dump() + " · " +
                          std::to_string(b["discarded"].size()) +
                          " descartes · " + "Canción de la fiesta del verano en el patio de atr" + "\nPASS\n");
  EXPECT_TRUE(r.error.empty()) << r.error;
}

TEST_F(Programa, SinCarpetaLeeLaDelPlan) {
  // Beside the copy, profiles of the same clips that all look alike.
  Json perfiles = herramientas::leer_json(*dir_ / "clip_profiles.json");
  // Equal embeddings make each measured pair of neighbours score 1.00, over the 0.85 limit, so the
  // failure proves that the profiles beside the copied plan were read.
  for (auto& [_, p] : perfiles["profiles"].items()) p["embedding"] = {1.0, 0.0};
  herramientas::escribir_json(otra / "clip_profiles.json", perfiles, herramientas::kFormaUtf8);
  fs::copy_file(*dir_ / "story_plan.json", otra / "story_plan.json");
  const auto r = quistora_cli({(otra / "story_plan.json").string()});
  EXPECT_EQ(r.codigo, 1) << r.error;
  EXPECT_NE(r.salida.find("\nFAIL: adyacencia máx 1.00 > 0.85\n"), std::string::npos) << r.salida;
  // The same plan passes once the original folder is named, so the second argument replaces the
  // plan's own folder. A third argument is ignored.
  const auto propia = quistora_cli({(otra / "story_plan.json").string(), dir_->string(), "sobra"});
  EXPECT_EQ(propia.codigo, 0) << propia.salida << propia.error;
}

TEST_F(Programa, SoloHablaFalla) {
  Json plan = *plan_;
  Json habla = Json::array();
  for (const auto& c : plan["timeline"])
    if (c.value("is_speech", false)) habla.push_back(c);
  plan["timeline"] = habla;
  herramientas::escribir_json(otra / "story_plan.json", plan, herramientas::kFormaIndent2Utf8);
  const auto r = quistora_cli({(otra / "story_plan.json").string()});
  EXPECT_EQ(r.codigo, 1);
  // The summary is 19 characters plus a newline, and the closing FAIL line with its two newlines
  // is 27. Whatever is printed between them is not checked.
  EXPECT_EQ(r.salida.substr(0, 20), "sin clips musicales\n");
  EXPECT_EQ(r.salida.substr(r.salida.size() - 27), "\nFAIL: sin clips musicales\n");
}

TEST_F(Programa, PlanIlegibleOFaltaElArgumento) {
  otra.escribir("story_plan.json", "{no es json");
  // Broken JSON, a missing file and no argument at all must each differ from status 1, which a
  // caller reads as a judged plan that failed.
  for (const auto& args : std::vector<std::vector<std::string>>{{(otra / "story_plan.json").string()},
                                                                {(otra / "falta.json").string()},
                                                                {}}) {
    const auto r = quistora_cli(args);
    EXPECT_NE(r.codigo, 0);
    EXPECT_NE(r.codigo, 1);
    EXPECT_TRUE(r.salida.empty()) << r.salida;
    EXPECT_FALSE(r.error.empty());
  }
}

TEST_F(Programa, AyudaNoEsUnPlan) {
  // The option must be recognised before the argument is taken as a path, or it would end as a
  // missing plan.
  for (const std::string a : {"--help", "-h"}) {
    const auto r = quistora_cli({a});
    EXPECT_EQ(r.codigo, 0) << a << r.error;
    EXPECT_EQ(r.salida.rfind("uso: quistora <story_plan.json> [carpeta_de_datos]\n", 0), 0u) << r.salida;
    EXPECT_TRUE(r.error.empty()) << r.error;
  }
}

// Too few shots for the song's slots: the plan is cut short, and the check says so and fails.
TEST_F(Programa, PlanQueNoLlenaSusSlotsFalla) {
  const Json& tl = (*plan_)["timeline"];
  const fs::path va = tl[1]["video_file"].get<std::string>(), vb = tl[2]["video_file"].get<std::string>();
  const Json edit_plan = {{"version", 1}, {"timeline", {toma(va, 0, 6, false), toma(vb, 0, 6, false), toma(va, 10, 16, false)}}};
  // The candidate record holds the full path of the audio in the shared folder, so the song itself
  // need not be copied.
  for (const auto& f : {"music_candidates.json", "music_selection.json"}) fs::copy_file(*dir_ / f, otra / f);
  std::ostringstream o;
  quibrano::ensure_clip_profiles(edit_plan, otra.ruta(), quibrano::personas_con(ostrival::get_detr_model), false, o);
  Json plan;
  const std::string dicho =
      prueba::salida_de([&] { plan = holvendra::ensure_story_plan(edit_plan, otra.ruta(), {quistora::evaluador()}); });
  ASSERT_TRUE(plan.is_object()) << dicho;
  const Json& b = plan["report"]["blocks"][0];
  // Measured against the slots of the plan the block kept, the stretched one here.
  ASSERT_TRUE(b.contains("stretched_slots")) << b.dump();
  // Checks the precondition for failure, under half the slots filled, without integer division: 3
  // of 7 would give 6 < 7.
  ASSERT_LT(2 * b["chosen"].get<int>(), b["stretched_slots"].get<int>()) << b.dump();
  const std::string motivo =
      "solo " + b["chosen"].dump() + "/" + b["stretched_slots"].dump() + " slots llenos (mínimo 50%)";
  EXPECT_EQ(plan["report"]["quistora"]["fails"], Json({motivo})) << dicho;
  EXPECT_NE(dicho.find("  [Director] métricas: FAIL — " + motivo + " ("), std::string::npos) << dicho;
  const auto r = quistora_cli({(otra / "story_plan.json").string()});
  EXPECT_EQ(r.codigo, 1) << r.error;
  // Taking the text from the last FAIL to the end also proves that nothing follows the verdict
  // line.
  EXPECT_EQ(r.salida.substr(r.salida.rfind("FAIL")), "FAIL: " + motivo + "\n") << r.salida;
  // The block's line counts the slots the failure counts.
  EXPECT_NE(r.salida.find("\n  " + b["slot"].get<std::string>() + ": " + b["chosen"].dump() + "/" +
                          b["stretched_slots"].dump() + " · "),
            std::string::npos)
      << r.salida;
}

TEST_F(Programa, ElPlanificadorDiceElVeredicto) {
  // Here the planner itself gets a timeline of speech only, whereas the earlier speech test edits
  // a finished plan and runs the program on it.
  Json edit_plan = {{"version", 1}, {"timeline", Json::array()}};
  for (const auto& c : (*plan_)["timeline"])
    if (c.value("is_speech", false)) edit_plan["timeline"].push_back(c);
  for (const auto& f : {"clip_profiles.json", "music_candidates.json", "music_selection.json"})
    fs::copy_file(*dir_ / f, otra / f);
  Json r;
  const std::string dicho =
      prueba::salida_de([&] { r = holvendra::ensure_story_plan(edit_plan, otra.ruta(), {quistora::evaluador()}); });
  // The same words appear twice because the reason for failure and the summary in brackets are
  // equal in this case.
  EXPECT_NE(dicho.find("  [Director] métricas: FAIL — sin clips musicales (sin clips musicales)\n"), std::string::npos)
      << dicho;
  EXPECT_EQ(r["report"]["quistora"]["fails"], Json({"sin clips musicales"}));
}

}  // namespace
