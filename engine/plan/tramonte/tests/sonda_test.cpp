// The speech candidate probe and its file with fake ffmpeg programs (RUVO_FFMPEG_DIR): the runner's
// failures, time limit and pause; the file's records, order, excerpt cut and enrichment; previews
// reused by name and named apart for clashing stems; the strongest stretch onto the timeline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "carpeta.h"
#include "discursos/discursos.h"
#include "herramientas/json.h"
#include "plataforma/interrupcion.h"
#include "prueba/entorno.h"
#include "tramonte/sonda.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using tramonte_prueba::escribir;
using tramonte_prueba::leer;

// A fake ffmpeg in `dir` running `cuerpo` (sh; "$out" is its last argument). Each run appends its
// arguments to `dir`/llamadas.
void falso(const fs::path& dir, const std::string& cuerpo) {
  // The shell loop leaves the last argument in out, which is where the runner puts the output
  // path. The log line is written before the body runs, so a run that fails or is killed is still
  // counted.
  const fs::path p = dir / "ffmpeg";
  escribir(p, "#!/bin/sh\nfor a; do out=\"$a\"; done\necho \"$@\" >> '" + (dir / "llamadas").string() + "'\n" + cuerpo + "\n");
  ::chmod(p.c_str(), 0755);
}

// Relies on the fake writing one line per run. A fake that never ran leaves no log, and
// VacioYBarrido counts on that reading as zero.
long long llamadas(const fs::path& dir) {
  const std::string t = leer(dir / "llamadas");
  return std::count(t.begin(), t.end(), '\n');
}

// The error_code overload makes a directory that doesn't exist come back as an empty list instead
// of throwing. Sorting is needed because directory iteration has no fixed order and the callers
// compare whole lists.
std::vector<std::string> nombres(const fs::path& dir) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// A run counts as done when the program exits with 0 within the limit and has also written its
// output. Each other row breaks one of those conditions and must give no value and leave nothing
// in the folder.
TEST(Ejecutor, FallosLimiteYPausa) {
  Carpeta bin, out;
  prueba::Entorno e("RUVO_FFMPEG_DIR", bin.ruta().string());
  struct Caso {
    const char* nombre;
    const char* cuerpo;
    double limite;
    bool hecho;
  };
  // In the last row exec turns the shell into the sleep itself. Without it the sleep would be a
  // child of the shell and could outlive the killing of the shell. Its file is already written
  // when the 0.3 s run out, so the row also covers output that exists but must be dropped.
  const Caso casos[] = {
      {"escribe y sale con 0", "echo x > \"$out\"", 10, true},
      {"sale con 0 sin archivo", "exit 0", 10, false},
      {"escribe y falla", "echo x > \"$out\"; exit 1", 10, false},
      {"pasa el límite", "echo x > \"$out\"; exec sleep 20", 0.3, false},
  };
  for (const Caso& c : casos) {
    falso(bin.ruta(), c.cuerpo);
    // Clears the output of the row before; otherwise the file from the first row would still be
    // there when the failing rows list the folder.
    fs::remove(out / "a.jpg");
    const auto r = _ffmpeg_a(out / "a.jpg", {"-i", "x"}, c.limite);
    EXPECT_EQ(r.has_value(), c.hecho) << c.nombre;
    // Compares the whole folder and not just a.jpg, so a half-written file left under another name
    // fails the row too.
    EXPECT_EQ(nombres(out.ruta()), c.hecho ? std::vector<std::string>{"a.jpg"} : std::vector<std::string>{}) << c.nombre;
  }
  // "-y -i x " is 8 characters, and the first 2 of the output folder make the 10 compared. It
  // shows that -y goes ahead of the caller's arguments and that the output path follows them.
  EXPECT_EQ(leer(bin / "llamadas").substr(0, 10), "-y -i x " + out.ruta().string().substr(0, 2));

  // No ffmpeg at all.
  fs::remove(bin / "ffmpeg");
  // PATH now names the folder whose ffmpeg was just removed, the same one RUVO_FFMPEG_DIR still
  // names, so an ffmpeg installed on the machine can't be picked up through either variable.
  prueba::Entorno sin_path("PATH", bin.ruta().string());
  EXPECT_EQ(_ffmpeg_a(out / "b.wav", {}, 10), std::nullopt);
}

// The main thread blocks in the runner while a second thread registers the interruption. The
// runner has to notice it, end the child, remove its output and throw.
TEST(Ejecutor, UnaPausaTerminaFfmpeg) {
  Carpeta bin, out;
  prueba::Entorno e("RUVO_FFMPEG_DIR", bin.ruta().string());
  // $$ is the shell's process number, and exec keeps that number for the sleep, so the file names
  // the very process that must be gone afterwards.
  falso(bin.ruta(), "echo $$ > '" + (bin / "pid").string() + "'\nexec sleep 30");
  std::thread t([&] {
    // Waits up to 200 × 20 ms = 4 s for the fake to report itself, so the interruption arrives
    // with ffmpeg running and not before it starts.
    for (int i = 0; i < 200 && !fs::exists(bin / "pid"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    plataforma::registrar_interrupcion(SIGTERM);
  });
  // The sleep of 30 s is shorter than the limit of 60 s, so a pause that goes unnoticed ends as an
  // ordinary return and fails here, not as a timeout.
  EXPECT_THROW(_ffmpeg_a(out / "a.wav", {}, 60), plataforma::Interrupcion);
  // Joined before the clearing below; otherwise the thread could register the interruption after
  // it was cleared and leave it pending for later tests.
  t.join();
  plataforma::limpiar_interrupcion();
  const pid_t pid = std::stoi(leer(bin / "pid"));
  // Signal 0 delivers nothing and just asks whether the process exists. A killed child that nobody
  // has waited for still answers, so this checks that the runner reaped it as well.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(fs::exists(out / "a.wav"));
}

// Each word is 3 letters but 4 bytes in UTF-8. The 80 words used below make 80 × 3 + 79 = 319
// letters, under the excerpt's cut at 400, so that text is expected whole.
std::string palabras(int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += i ? " año" : "año";
  return r;
}

// A transcript with a single segment, so the voice seconds of a file are simply fin - ini.
Json tr(double ini, double fin, const std::string& texto) {
  return {{"segments", Json::array({{{"start", ini}, {"end", fin}, {"text", texto}}})}, {"language", "es"}};
}

// Runs the candidate writer against a fake ffmpeg that always succeeds. GoogleTest builds a new
// fixture for each test, so the log and the output folder start empty, but both persist across
// several writes within one test, which is how the reuse of previews is checked.
class Escritor : public testing::Test {
 protected:
  void SetUp() override { falso(bin_.ruta(), "echo x > \"$out\""); }
  // Each call replaces salida_ and error_, so they hold the output of the latest write. A null fa
  // reaches the enriching step as an empty object, as EnriquecidoYExtractoCortado verifies.
  Json escribir_con(const Json& clips, const Json& trs, const Json& fa = Json()) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Json r = _write_speech_candidates(st_, clips, trs, d_.ruta(), fa, enriquecer_);
    salida_ = testing::internal::GetCapturedStdout();
    error_ = testing::internal::GetCapturedStderr();
    return r;
  }
  // The completion the writer is handed: the module's own step, without angle groups.
  EnriquecerDiscursos enriquecer_ = enriquecer_con({});
  EstadoCorrida st_;
  Carpeta bin_, d_;
  // Must stay declared after bin_: members are initialised in declaration order and this one reads
  // its path.
  prueba::Entorno ffmpeg_{"RUVO_FFMPEG_DIR", bin_.ruta().string()};
  std::string salida_, error_;
};

// The duration is given apart from the in and out points, so a test can tell a sum of
// estimated_duration from one of out minus in.
Json clip(const std::string& vf, double in, double out, double dur, bool habla = true) {
  return {{"video_file", vf}, {"is_speech", habla}, {"in_point", in}, {"out_point", out}, {"estimated_duration", dur},
          {"video_rotation", 90}};
}

// The clips arrive as c, b, b, x, a and the records must come out as a, b, c, with x left out
// because it isn't speech. The two clips of b add up to 10.04 + 4.0 = 14.04, written as 14.0. Its
// voice segment, 2 to 4, lies outside both clips and still gives 2.0 voice seconds: the voice is
// measured on the file's transcript, not within the clips.
TEST_F(Escritor, SinEnriquecerOnceClaves) {
  const Json trs = {{"/cam/b.mp4", tr(2.0, 4.0, "corto")}, {"/cam/a.mp4", tr(10.0, 90.0, palabras(80))},
                    {"/cam/c.mp4", tr(0.0, 2.0, "igual")}};
  const Json clips = Json::array({clip("/cam/c.mp4", 5, 9, 4), clip("/cam/b.mp4", 20, 30, 10.04),
                                  clip("/cam/b.mp4", 8, 12, 4.0), clip("/cam/x.mp4", 0, 1, 1, false),
                                  clip("/cam/a.mp4", 0, 100, 100)});
  // No step in this engine: the writer logs it and writes the records bare.
  enriquecer_ = nullptr;
  const Json r = escribir_con(clips, trs);
  const std::string th = (d_ / "speech_thumbs").string(), au = (d_ / "speech_audio").string();
  const Json esperado = {
      {"version", 1},
      {"candidates",
       Json::array({{{"video_file", "/cam/a.mp4"}, {"file_name", "a.mp4"}, {"speech_duration", 100.0},
                     {"voice_seconds", 80.0}, {"strong", true}, {"hebreo", false}, {"clip_count", 1},
                     {"transcript_excerpt", palabras(80)}, {"thumbnail", th + "/a.jpg"}, {"audio", au + "/a.wav"},
                     {"video_rotation", 90}},
                    {{"video_file", "/cam/b.mp4"}, {"file_name", "b.mp4"}, {"speech_duration", 14.0},
                     {"voice_seconds", 2.0}, {"strong", false}, {"hebreo", false}, {"clip_count", 2},
                     {"transcript_excerpt", "corto"}, {"thumbnail", th + "/b.jpg"}, {"audio", au + "/b.wav"},
                     {"video_rotation", 90}},
                    {{"video_file", "/cam/c.mp4"}, {"file_name", "c.mp4"}, {"speech_duration", 4.0},
                     {"voice_seconds", 2.0}, {"strong", false}, {"hebreo", false}, {"clip_count", 1},
                     {"transcript_excerpt", "igual"}, {"thumbnail", th + "/c.jpg"}, {"audio", au + "/c.wav"},
                     {"video_rotation", 90}}})}};
  EXPECT_EQ(r, esperado);
  EXPECT_EQ(leer(d_ / "speech_candidates.json"), herramientas::volcar(esperado, herramientas::kFormaIndent2Utf8));
  EXPECT_EQ(salida_, "  [SpeechGate] 3 archivo(s) candidatos a discurso → speech_candidates.json\n");
  EXPECT_NE(error_.find("no se pudieron enriquecer los discursos"), std::string::npos);
  // With the module's own step the same write carries the seven keys of the table.
  enriquecer_ = enriquecer_con({});
  // Writes into the same folder as before, so it also exercises the reuse counted further down.
  const Json enriquecido = escribir_con(clips, trs);
  for (const Json& c : enriquecido["candidates"]) EXPECT_EQ(c.size(), 18u) << c.dump();
  EXPECT_EQ(enriquecido["candidates"][0]["usado"], Json::parse("[0.0, 100.0]"));
  // The file's one segment runs from 10 to 90; the strongest stretch starts where it does and
  // covers 45 s of it.
  EXPECT_EQ(enriquecido["candidates"][0]["potente"], Json::parse("[10.0, 55.0]"));
  EXPECT_EQ(error_, "");
  // Centre of the longest run (3.0 for b): the excerpt starts 6 s earlier, at 0.
  const std::string l = leer(bin_ / "llamadas");
  // The match stops after the stem and its dot, leaving open what name ffmpeg is given to write
  // to. The file: prefix keeps ffmpeg from reading a path with a colon as a protocol.
  EXPECT_NE(l.find("-ss 3.00 -i file:/cam/b.mp4 -frames:v 1 -vf scale=480:-2 -q:v 4 " + th + "/b."), std::string::npos);
  EXPECT_NE(l.find("-ss 0.00 -i file:/cam/b.mp4 -t 12.0 -vn -ac 1 -ar 16000 " + au + "/b."), std::string::npos);
  // Three files with one image and one audio each make 6 runs, although two writes have happened
  // by now.
  EXPECT_EQ(llamadas(bin_.ruta()), 6);

  // A second write reuses every preview; a new file alone gets two runs.
  Json mas = clips;
  mas.push_back(clip("/cam/d.mp4", 30, 40, 10));
  escribir_con(mas, trs);
  EXPECT_EQ(llamadas(bin_.ruta()), 8);
  // Without a transcript the centre is the middle of the earliest clip.
  EXPECT_NE(leer(bin_ / "llamadas").find("-ss 35.00 -i file:/cam/d.mp4"), std::string::npos);
}

TEST_F(Escritor, EnriquecidoYExtractoCortado) {
  Json visto;
  // Stands in for the enriching step: it records what it was handed and adds seven null keys to
  // each record, which with the eleven bare ones gives the 18 checked below.
  enriquecer_ = [&](const Json& c, const Json& fa, const Json&, const fs::path& d, const Json& u) {
    visto = {{"fa", fa}, {"usados", u}, {"d", d.string()}};
    Json r = Json::array();
    for (Json x : c) {
      for (const char* k : {"grupo", "mic", "velandrapio", "evidencia", "potente", "usado", "inicio_abs"}) x[k] = nullptr;
      r.push_back(x);
    }
    return r;
  };
  // 500 letters are 1000 bytes here, so a cut that counted bytes would keep 200 letters, or could
  // split one, instead of 400.
  std::string largo;
  for (int i = 0; i < 500; ++i) largo += "ñ";
  const Json r = escribir_con(Json::array({clip("/v.mp4", 8, 12, 4), clip("/v.mp4", 2, 30, 28)}),
                              {{"/v.mp4", tr(0, 10, largo)}});
  const Json& c = r["candidates"][0];
  EXPECT_EQ(c.size(), 18u);
  EXPECT_EQ(c["transcript_excerpt"].get<std::string>(), largo.substr(0, 800));  // 400 two-byte letters
  // The used range is 2 to 30, the clip listed second, which encloses the 8 to 12 of the first.
  EXPECT_EQ(visto, (Json{{"fa", Json::object()}, {"usados", {{"/v.mp4", {2.0, 30.0}}}}, {"d", d_.ruta().string()}}));
  EXPECT_EQ(error_, "");
}

// Two cameras number their files alike, so naming previews by stem alone would let one file reuse
// the other's image and sound. Clashing stems get a hash of the full path, which stays the same
// from run to run; a stem without a clash keeps its plain name.
TEST_F(Escritor, TallosIgualesNoCompartenPrevia) {
  const Json fa = {{"/cam1/C0001.MP4", {{"type", "video"}}}, {"/cam2/C0001.MP4", {{"type", "video"}}},
                   {"/cam1/C0002.MP4", {{"type", "video"}}}};
  const Json r = escribir_con(Json::array({clip("/cam2/C0001.MP4", 0, 10, 10), clip("/cam1/C0001.MP4", 0, 10, 10),
                                           clip("/cam1/C0002.MP4", 0, 10, 10)}),
                              Json::object(), fa);
  std::set<std::string> miniaturas;
  for (const Json& c : r["candidates"]) miniaturas.insert(fs::path(c["thumbnail"].get<std::string>()).filename());
  // SHA-1 of "/cam1/C0001.MP4" and "/cam2/C0001.MP4", first 8 hex.
  EXPECT_EQ(miniaturas, (std::set<std::string>{"C0001-35f88486.jpg", "C0001-075de6e6.jpg", "C0002.jpg"}));
  EXPECT_EQ(nombres(d_ / "speech_audio").size(), 3u);
}

// With no candidates the file is still written with an empty list, ffmpeg isn't run, and the
// partial preview left in the folder beforehand is swept away.
TEST_F(Escritor, VacioYBarrido) {
  fs::create_directories(d_ / "speech_thumbs");
  escribir(d_ / "speech_thumbs" / "a.999999999.parcial.jpg", "x");
  const Json r = escribir_con(Json::array(), Json::object());
  EXPECT_EQ(r, (Json{{"version", 1}, {"candidates", Json::array()}}));
  EXPECT_EQ(salida_, "  [SpeechGate] 0 archivo(s) candidatos a discurso → speech_candidates.json\n");
  EXPECT_TRUE(nombres(d_ / "speech_thumbs").empty());
  EXPECT_EQ(llamadas(bin_.ruta()), 0);
}

TEST_F(Escritor, SondaUnClipPorEscena) {
  // Scenes 2 and 5 of six are speech (Hebrew text passes at once).
  const std::string heb = "שלום עליכם ברוכים הבאים לחתונה";
  // Scenes of 10 s from 0 to 60, then two changes: the fifth loses its start and the last ends at
  // 55.5. The segments 11 to 19 and 41 to 49 fall in the second and fifth.
  Json escenas = Json::array();
  for (int i = 0; i < 6; ++i) escenas.push_back({{"start_time", i * 10.0}, {"end_time", i * 10.0 + 10}});
  escenas[4].erase("start_time");
  escenas[5]["end_time"] = 55.5;
  // One file has an entry without scenes, and /falta.mp4, passed to the probe below, has no entry.
  // Neither may fail the probe or yield a candidate.
  const Json fa = {{"/v.mp4", {{"scenes", escenas}}}, {"/sin.mp4", Json::object()}};
  Json segs = Json::array({{{"start", 11}, {"end", 19}, {"text", heb}}, {{"start", 41}, {"end", 49}, {"text", heb}}});
  Json capturado;
  enriquecer_ = [&](const Json& c, const Json&, const Json&, const fs::path&, const Json& u) {
    capturado = u;
    return c;
  };
  testing::internal::CaptureStdout();
  const Json r = _sonda_discursos(st_, fa, {{"/v.mp4", {{"segments", segs}}}}, Json::object(),
                                  {"/v.mp4", "/sin.mp4", "/falta.mp4"}, d_.ruta(), enriquecer_);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r["candidates"].size(), 1u);
  EXPECT_EQ(r["candidates"][0]["clip_count"], 2);
  // Scene 5 lacks its start: it starts at 0 and lasts 50 s. Both end at the file's last scene end.
  EXPECT_EQ(r["candidates"][0]["speech_duration"], 10.0 + 50.0);
  // The range opens at 0 because of the scene without a start and closes at 55.5, not at the 50
  // where the fifth scene ends.
  EXPECT_EQ(capturado, (Json{{"/v.mp4", {0.0, 55.5}}}));
}

// Four rows cover the choices: speech with a match, the same file without speech, a row that
// already has its stretch, and a file whose record has none. The first call runs before the
// candidates file exists and must change nothing.
TEST(Potente, AlTimeline) {
  Carpeta d;
  Json tl = Json::array({{{"video_file", "/a"}, {"is_speech", true}},
                         {{"video_file", "/a"}},
                         {{"video_file", "/b"}, {"is_speech", true}, {"potente", {1, 2}}},
                         {{"video_file", "/c"}, {"is_speech", true}}});
  const Json antes = tl;
  _copiar_potente(tl, d.ruta());
  EXPECT_EQ(tl, antes);
  escribir(d / "speech_candidates.json", R"({"candidates": [{"video_file": "/a", "potente": [3, 4]},
    {"video_file": "/a", "potente": [5, 6]}, {"video_file": "/b", "potente": null}, {"video_file": "/c"}]})");
  _copiar_potente(tl, d.ruta());
  // /a is listed twice and the later record wins. The null given for /b doesn't erase the row's
  // own [1, 2].
  EXPECT_EQ(tl[0]["potente"], (Json{5, 6}));
  EXPECT_FALSE(tl[1].contains("potente"));
  EXPECT_EQ(tl[2]["potente"], (Json{1, 2}));
  EXPECT_FALSE(tl[3].contains("potente"));
}

}  // namespace
}  // namespace tramonte

namespace tramonte {
namespace {

// The builder run as the probe without a speech gate of its own: a photographer's directions are
// set aside, a real speech is written.
TEST(SondaDelConstructor, SinCompuertaApartaLasIndicaciones) {
  Carpeta bin, d;
  prueba::Entorno e("RUVO_FFMPEG_DIR", bin.ruta().string());
  falso(bin.ruta(), "echo x > \"$out\"");
  // Both files share this scene, speaker presence included, so the transcripts are the one thing
  // that can tell them apart.
  const Json escena = {{"start_time", 0.0}, {"end_time", 60.0}, {"speaker_presence", 0.9}, {"duration", 60.0}};
  Json fa = {{"/v/discurso.mp4", {{"type", "video"}, {"scenes", Json::array({escena})}}},
             {"/v/fotografo.mp4", {{"type", "video"}, {"scenes", Json::array({escena})}}}};
  // Both transcripts have the same timing, 20 segments of 2.5 s, or 50 s of voice in a 60 s scene,
  // so the amount of speech can't decide the outcome, just the words.
  Json habla = Json::array(), ordenes = Json::array();
  for (int i = 0; i < 20; ++i) {
    habla.push_back({{"start", i * 3.0}, {"end", i * 3.0 + 2.5}, {"text", "hoy celebramos juntos este gran día"}});
    ordenes.push_back({{"start", i * 3.0}, {"end", i * 3.0 + 2.5}, {"text", "¿me miran? acérquense un poco más"}});
  }
  const Json trs = {{"/v/discurso.mp4", {{"segments", habla}}}, {"/v/fotografo.mp4", {{"segments", ordenes}}}};
  Llamada l;
  // Setting this folder turns the call into a probe: the builder returns the candidates instead of
  // a plan, and edit_plan.json must not appear even though its path is passed.
  l.speech_probe = d.ruta();
  testing::internal::CaptureStdout();
  const Json r = tramonte::tramonte(ServiciosCorte{}, fa, trs, Json::object(), d / "edit_plan.json", std::nullopt, Json::object(), l);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r["candidates"].size(), 1u);
  EXPECT_EQ(r["candidates"][0]["video_file"], "/v/discurso.mp4");
  EXPECT_FALSE(fs::exists(d / "edit_plan.json"));
}

}  // namespace
}  // namespace tramonte
