/*
 * Runs the scoring pass on small analysis folders, first as a function with a fake detector and
 * then as a separate program. Most checks compare the saved JSON with a tree built here, so key
 * order, number format and untouched fields count as much as the scores. The program tests read
 * exit statuses and output, and hold the project lock from this process to see the child refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "detector_falso.h"
#include "herramientas/archivos.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "proyecto/bloqueo.h"
#include "prueba/carpeta.h"
#include "vintaloe/vintaloe.h"

namespace vintaloe {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, which the exact comparisons below depend on.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Carpeta {
  fs::path dir;
  Carpeta() {
    // The leading colons are needed: inside this namespace a plain `prueba` would find
    // vintaloe::prueba, where the fake detector lives.
    dir = ::prueba::carpeta("vintaloe");
    // Leftovers go before the test as well as after it, since a run that was cut short never
    // reaches the destructor.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Carpeta() { fs::remove_all(dir); }
};

std::string video() {
  medios_prueba::Video v;
  v.duracion = 3;
  return medios_prueba::video(v).string();
}

// Five speech scenes of one clip, with numbers and texts that must come back as they were.
Json analisis(const std::string& v) {
  // Scenes last half a second each and end at 2.5 s, inside the 3 s clip, so every sample has a
  // frame to read.
  Json escenas = Json::array();
  for (int i = 0; i < 5; ++i)
    escenas.push_back({{"scene_index", i}, {"start_time", i * 0.5}, {"end_time", i * 0.5 + 0.5},
                       {"blur_score", 1.0}, {"face_count", 1}, {"nota", "camarógrafo"}});
  // The NaN and the accented letter are there to survive a read and a write. The second row has
  // neither scenes nor a transcript and must add no candidate.
  return {{v,
           {{"type", "video"},
            {"metadata", {{"duration_seconds", 3.0}, {"ratio", std::numeric_limits<double>::quiet_NaN()}}},
            {"scenes", escenas}}},
          {"/otra/que/no/existe.mp4", {{"type", "video"}, {"scenes", Json::array()}}}};
}

// Gives 40 one-second segments of 15 words. They run well past the clip's 3 s, which is harmless
// because candidates are chosen from the transcript without looking at the video's length.
Json transcripciones(const std::string& v) {
  Json segs = Json::array();
  for (int i = 0; i < 40; ++i)
    segs.push_back({{"start", i * 1.0}, {"end", i + 1.0}, {"text", "uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce quince"}});
  return {{v, {{"language", "es"}, {"segments", segs}}}};
}

// Uses the same indented form as the pass, so that a saved file can differ only where content
// changed.
void preparar(const fs::path& dir, const std::string& v) {
  herramientas::escribir_json(dir / "footage_analysis.json", analisis(v), herramientas::kFormaIndent2);
  herramientas::escribir_json(dir / "transcripts.json", transcripciones(v), herramientas::kFormaIndent2);
}

TEST(Pasada, ScoresOnceThenKeepsTheFile) {
  Carpeta c;
  const std::string v = video();
  preparar(c.dir, v);
  const fs::path fa = c.dir / "footage_analysis.json";
  const std::string antes = leer(fa);
  // Makes sure the fixture really contains the NaN and the escaped letter; otherwise the
  // comparison after the pass would prove nothing about them.
  EXPECT_NE(antes.find("NaN"), std::string::npos);
  EXPECT_NE(antes.find("\\u00f3"), std::string::npos);

  prueba::ConDetector con;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre()), 5);
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_NE(salida.find("  [Speaker] 5 escena(s) candidatas, 5 por calcular\n"), std::string::npos) << salida;
  // The fake's default box is a centred person of full height, which scores 1.0; the log prints it
  // in JSON form.
  EXPECT_NE(salida.find("    " + fs::path(v).filename().string() + " escena 2: speaker_presence=1.0\n"),
            std::string::npos)
      << salida;
  EXPECT_NE(salida.find("  [Speaker] 5 score(s) escritos\n"), std::string::npos) << salida;

  // One write: everything else exactly as it was, the score and its detector last.
  Json esperado = analisis(v);
  for (Json& e : esperado[v]["scenes"]) {
    e["speaker_presence"] = 1.0;
    e["speaker_presence_detector"] = "falso";
  }
  const std::string despues = leer(fa);
  EXPECT_EQ(despues, herramientas::volcar(esperado, herramientas::kFormaIndent2));
  EXPECT_FALSE(fs::exists(c.dir / "footage_analysis.json.tmp"));

  // The second pass uses the same detector name, so all five stay candidates but none is left to
  // score. An unchanged time shows the file was not even rewritten with equal content.
  const auto mtime = fs::last_write_time(fa);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre()), 0);
  const std::string segunda = testing::internal::GetCapturedStdout();
  EXPECT_NE(segunda.find("5 escena(s) candidatas, 0 por calcular"), std::string::npos) << segunda;
  EXPECT_EQ(leer(fa), despues);
  EXPECT_EQ(fs::last_write_time(fa), mtime);

  // Forced: scored again in place.
  con.d->responder = [](const cv::Mat&) { return std::vector<ostrival::Deteccion>{}; };
  testing::internal::CaptureStdout();
  EXPECT_EQ(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre(), true), 5);
  testing::internal::GetCapturedStdout();
  // With no detections the score is 0.0, a real result that replaces the old 1.0. The detector
  // name and the key order stay as they were.
  for (Json& e : esperado[v]["scenes"]) e["speaker_presence"] = 0.0;
  EXPECT_EQ(leer(fa), herramientas::volcar(esperado, herramientas::kFormaIndent2));
}

// Of five scenes four are scored: 0 has a score without a name, 1 names another detector, and 3
// and 4 have none. Scene 2 is kept, because its null score names the current detector.
TEST(Pasada, ScoreOfAnotherDetectorCountsAsAbsent) {
  Carpeta c;
  const std::string v = video();
  Json fa = analisis(v);
  fa[v]["scenes"][0]["speaker_presence"] = nullptr;  // no detector named: absent
  fa[v]["scenes"][1]["speaker_presence"] = 0.3;
  fa[v]["scenes"][1]["speaker_presence_detector"] = "hog";
  // A key behind the pair shows whether rescoring keeps the pair in place or moves it to the end.
  fa[v]["scenes"][1]["zz"] = 1;
  fa[v]["scenes"][2]["speaker_presence"] = nullptr;
  fa[v]["scenes"][2]["speaker_presence_detector"] = "falso";  // null of this detector: scored
  herramientas::escribir_json(c.dir / "footage_analysis.json", fa, herramientas::kFormaIndent2);
  herramientas::escribir_json(c.dir / "transcripts.json", transcripciones(v), herramientas::kFormaIndent2);
  prueba::ConDetector con;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre()), 4);
  testing::internal::GetCapturedStdout();
  const Json r = herramientas::leer_json(c.dir / "footage_analysis.json");
  std::vector<std::string> claves;
  for (const auto& [k, x] : r[v]["scenes"][1].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"scene_index", "start_time", "end_time", "blur_score", "face_count",
                                              "nota", "speaker_presence", "speaker_presence_detector", "zz"}));
  EXPECT_EQ(r[v]["scenes"][1]["speaker_presence"], 1.0);
  EXPECT_EQ(r[v]["scenes"][1]["speaker_presence_detector"], "falso");
  EXPECT_TRUE(r[v]["scenes"][2]["speaker_presence"].is_null());
}

// With 8 frames per scene, calls 0 to 15 cover two scenes, so the failure comes when two scores
// already exist in memory. They must be lost with the exception, not saved as a partial result.
TEST(Pasada, DetectorFailureWritesNothing) {
  Carpeta c;
  const std::string v = video();
  preparar(c.dir, v);
  const std::string antes = leer(c.dir / "footage_analysis.json");
  prueba::ConDetector con;
  con.d->fallar_en = 16;  // the first frame of the third scene
  testing::internal::CaptureStdout();
  EXPECT_THROW(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre()), std::runtime_error);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(leer(c.dir / "footage_analysis.json"), antes);
  EXPECT_FALSE(fs::exists(c.dir / "footage_analysis.json.tmp"));
}

// Adds the files one at a time: with none, or with only the analysis, the pass logs a line and
// returns 0; a broken transcript throws.
TEST(Pasada, MissingFiles) {
  Carpeta c;
  prueba::ConDetector con;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre()), 0);
  herramientas::escribir_json(c.dir / "footage_analysis.json", analisis(video()), herramientas::kFormaIndent2);
  const auto mtime = fs::last_write_time(c.dir / "footage_analysis.json");
  EXPECT_EQ(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre()), 0);
  const std::string s = testing::internal::GetCapturedStdout();
  EXPECT_NE(s.find("  [Speaker] footage_analysis.json not found \u2014 run ostrival first\n"), std::string::npos);
  EXPECT_NE(s.find("  [Speaker] transcripts.json missing \u2014 skipping (strict fallback rules apply downstream)\n"),
            std::string::npos);
  EXPECT_EQ(fs::last_write_time(c.dir / "footage_analysis.json"), mtime);
  // Not JSON: the error reaches the caller.
  std::ofstream(c.dir / "transcripts.json") << "{roto";
  // The analysis still parses here, so the error can only come from the transcripts.
  EXPECT_THROW(ensure_speaker_presence(c.dir, con.obtener(), con.d->nombre()), herramientas::ErrorJson);
}

// Runs the built program as a child process, with its path put before `args`. Error output is
// captured for the usage messages, and the limit of 120 s ends a run that hangs.
plataforma::ResultadoProceso correr(std::vector<std::string> args) {
  args.insert(args.begin(), VINTALOE_PROGRAMA);
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 120;
  return plataforma::ejecutar(args, o);
}

TEST(Programa, ExitStatuses) {
  Carpeta c;
  auto r = correr({});
  EXPECT_EQ(r.codigo, 2);
  EXPECT_NE(r.error.find("the following arguments are required: ai_dir"), std::string::npos) << r.error;
  // The pass returns 0 when the analysis is missing, so the status 1 and the ERROR line are the
  // program's own answer.
  r = correr({c.dir.string()});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.salida, "ERROR: footage_analysis.json not found \u2014 run ostrival first\n");
  r = correr({"--help"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_NE(r.salida.find("recompute cached scores"), std::string::npos);

  herramientas::escribir_json(c.dir / "footage_analysis.json", analisis(video()), herramientas::kFormaIndent2);
  // Missing transcripts are no failure: the status stays 0. The flag is also accepted after the
  // folder.
  r = correr({c.dir.string(), "--force"});
  EXPECT_EQ(r.codigo, 0) << r.error;
  EXPECT_NE(r.salida.find("transcripts.json missing"), std::string::npos);
}

TEST(Programa, BusyProjectIsRefused) {
  Carpeta c;
  const std::string v = video();
  preparar(c.dir, v);
  std::ofstream(c.dir / "proyecto.json") << "{}";
  const std::string antes = leer(c.dir / "footage_analysis.json");
  {
    // Lives only in this inner block, so the lock is given up at the closing brace and the next
    // run can start.
    proyecto::Bloqueo ocupado(c.dir);
    ocupado.entrar();
    const auto r = correr({c.dir.string()});
    EXPECT_EQ(r.codigo, 3) << r.salida << r.error;
    EXPECT_EQ(leer(c.dir / "footage_analysis.json"), antes);
  }
  // Free again: the pass runs (with the default detector) and leaves no lock behind.
  const auto r = correr({c.dir.string()});
  EXPECT_EQ(r.codigo, 0) << r.error;
  EXPECT_NE(r.salida.find("5 score(s) escritos"), std::string::npos) << r.salida;
  // The stored name comes from the detector that really ran, here the program's default.
  EXPECT_NE(leer(c.dir / "footage_analysis.json").find("\"speaker_presence_detector\": \"hog\""), std::string::npos);
  EXPECT_FALSE(fs::exists(c.dir / ".ruvo.lock"));
}

}  // namespace
}  // namespace vintaloe
