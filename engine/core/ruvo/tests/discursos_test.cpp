// `ruvo discursos` on a small project of two cameras whose files share a name: the probe's file
// byte for byte, its previews as ffprobe sees them, the second run that only reads, a rerun that
// reuses every preview, and a project never analysed. And the readers of the candidates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media/generador.h"
#include "herramientas/json.h"
#include "motor_prueba.h"
#include "proyecto/manifiesto.h"
#include "ruvo/armar.h"
#include "ruvo/discursos.h"

namespace {

using herramientas::Json;
using prueba_motor::Carpeta;
namespace fs = std::filesystem;

// The blank goes in front of each copy but the first, so the text has no blank at either end; zero
// or a negative `n` gives an empty string.
std::string repetir(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += (i ? " " : "") + s;
  return r;
}

// Each step adds one file to the same empty folder, so the order matters: no file, a file without
// the list, four candidates, then the answers on top of them.
TEST(Discursos, LectoresDeCandidatos) {
  Carpeta c;
  const fs::path d = c.ruta();
  // A missing file is told apart from an empty list here, while `_pendientes` gives an empty array
  // for both and its callers need no check of their own.
  EXPECT_EQ(ruvo::_candidatos(d), std::nullopt);
  EXPECT_EQ(ruvo::_pendientes(d), Json::array());
  prueba_motor::escribir(d / "speech_candidates.json", R"({"version": 1})");
  // A readable file that lacks the `candidates` key counts as one with no candidates, not as a
  // missing file.
  EXPECT_EQ(ruvo::_candidatos(d), Json::array());
  prueba_motor::escribir(d / "speech_candidates.json",
                         R"({"candidates": [{"video_file": "/a"}, {"video_file": "/b"}, {"x": 1}, {"video_file": "/c"}]})");
  // With no answers file every entry is still pending, even `{"x": 1}`, which has no `video_file`
  // to look up.
  EXPECT_EQ(ruvo::_pendientes(d).size(), 4u);
  prueba_motor::escribir(d / "speech_overrides.json", R"({"files": {"/a": false, "/c": true}})");
  // Either answer settles a candidate: `/a` was refused and `/c` accepted, and both leave the
  // list. What remains keeps its order, and the entry without a path can never be matched by an
  // answer, so it stays.
  EXPECT_EQ(ruvo::_pendientes(d), Json::parse(R"([{"video_file": "/b"}, {"x": 1}])"));
  // The folder is passed on as text and need not exist. Of the switches checked below only
  // `speech_candidates` is on, and the optional outputs stay unset.
  const tramonte::OpcionesArmado o = ruvo::_opciones_discursos("/p/e");
  EXPECT_EQ(o.data_folder, "/p/e");
  EXPECT_EQ(o.style, ruvo::_estilo());
  EXPECT_TRUE(o.speech_candidates);
  EXPECT_FALSE(o.no_speech || o.rapido || o.precalentar || o.escalar || o.audio_camara);
  EXPECT_FALSE(o.sequence || o.music || o.output);
  EXPECT_EQ(o.interfaz, "es");
}

// The two videos are generated once for the suite, because that is the slow part, and each test
// gets its own project with copies of them. The analysis and the transcripts are written by hand,
// so what the probe finds depends on the numbers in `SetUp` and not on a recogniser.
class DiscursosMotor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string frase = "Queridos amigos, gracias por venir a celebrar este día con nosotros.";
    for (int i = 0; i < 2; ++i) {
      medios_prueba::Video v;
      v.duracion = 72.0;
      v.patron = i ? "smptebars" : "testsrc2";
      v.audio.tipo = medios_prueba::TipoAudio::voz;
      // Text and picture differ between the two videos so that a preview taken from the wrong one
      // can be noticed; the phrase is repeated 18 times to give speech for the long clip.
      v.audio.texto = repetir(i ? "Hoy es un gran día para todos." : frase, 18);
      fuentes_[i] = medios_prueba::video(v);
    }
  }
  void SetUp() override {
    // The project is created with no cameras. The two JSON files written at the end of this method
    // are what makes it look analysed, and `ProyectoSinAnalizar` only has to remove one of them.
    proyecto::crear(dir(), "prueba", {});
    Json fa = Json::object(), tr = Json::object();
    const std::string heb[] = {"ברוכים הבאים לחתונה של דנה ויוסי", "מזל טוב לכל המשפחה היקרה שלנו"};
    // Start and end of the single transcript segment of each video. They lead to the expected
    // `voice_seconds`: 65 - 5 = 60 for the first and 40 - 10 = 30 for the second.
    const double tramos[][2] = {{5.0, 65.0}, {10.0, 40.0}};
    for (int i = 0; i < 2; ++i) {
      // Same file name in two folders, so anything keyed by name alone would mix up the two
      // cameras.
      const fs::path v = tmp_ / (i ? "cam_b" : "cam_a") / "C0001.MP4";
      fs::create_directories(v.parent_path());
      fs::copy_file(fuentes_[i], v, fs::copy_options::overwrite_existing);
      videos_[i] = v.string();
      fa[v.string()] = {{"type", "video"},
                        {"camera_id", i ? "cam_2" : "cam_1"},
                        {"metadata", {{"duration_seconds", 72.0}}},
                        {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 72.0}}})}};
      // The transcript is Hebrew although the sound is Spanish: the excerpt and the `hebreo` flag
      // must come from this file, not from the audio.
      tr[v.string()] = {{"segments", Json::array({{{"start", tramos[i][0]}, {"end", tramos[i][1]}, {"text", heb[i]}}})},
                        {"language", "he"}};
    }
    prueba_motor::escribir(dir() / "footage_analysis.json", fa.dump());
    prueba_motor::escribir(dir() / "transcripts.json", tr.dump());
  }
  fs::path dir() const { return tmp_ / "proyecto"; }
  static std::vector<Json> de_tipo(const std::vector<Json>& ev, const std::string& tipo) {
    std::vector<Json> r;
    for (const auto& e : ev)
      if (e["tipo"] == tipo) r.push_back(e);
    return r;
  }
  // Sources shared by the suite and only read; `videos_` holds the paths of this test's copies,
  // which vanish with `tmp_`.
  static inline fs::path fuentes_[2];
  std::string videos_[2];
  Carpeta tmp_;
};

// The three runs build on each other: the first makes the file and the previews, the second needs
// that file, and the third needs the previews without it.
TEST_F(DiscursosMotor, SondaArchivoPreviasYSegundaVuelta) {
  const auto r = prueba_motor::correr({"discursos", "--proyecto", dir().string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  ASSERT_EQ(de_tipo(r.eventos, "error").size(), 0u) << r.error;

  // Two files named C0001.MP4: each preview takes its path's hash. The probe's eleven keys, then
  // the table's seven: no recording start (each file its own group), no microphones, no reactions.
  const std::string th = (dir() / "speech_thumbs").string(), au = (dir() / "speech_audio").string();
  // The preview names are read back from the result instead of being computed here, so the
  // comparison below cannot check them; the next two assertions do, by length and by being
  // different.
  auto nombre = [&](int i) { return fs::path(herramientas::leer_json(dir() / "speech_candidates.json")["candidates"][i]["thumbnail"].get<std::string>()).stem().string(); };
  const std::string na = nombre(0), nb = nombre(1);
  ASSERT_EQ(na.size(), 14u);
  ASSERT_NE(na, nb);
  // Most values follow from `SetUp`. The first `potente` stops at 50, 45 s into a segment of 60 s,
  // while the second covers its 30 s segment whole, from 10 to 40.
  const std::string esperado = R"({
  "version": 1,
  "candidates": [
    {
      "video_file": ")" + videos_[0] + R"(",
      "file_name": "C0001.MP4",
      "speech_duration": 72.0,
      "voice_seconds": 60.0,
      "strong": true,
      "hebreo": true,
      "clip_count": 1,
      "transcript_excerpt": "ברוכים הבאים לחתונה של דנה ויוסי",
      "thumbnail": ")" + th + "/" + na + R"(.jpg",
      "audio": ")" + au + "/" + na + R"(.wav",
      "video_rotation": 0,
      "grupo": ")" + videos_[0] + R"(",
      "mic": "gris",
      "velandrapio": "gris",
      "evidencia": [],
      "potente": [
        5.0,
        50.0
      ],
      "usado": [
        0.0,
        72.0
      ],
      "inicio_abs": null
    },
    {
      "video_file": ")" + videos_[1] + R"(",
      "file_name": "C0001.MP4",
      "speech_duration": 72.0,
      "voice_seconds": 30.0,
      "strong": true,
      "hebreo": true,
      "clip_count": 1,
      "transcript_excerpt": "מזל טוב לכל המשפחה היקרה שלנו",
      "thumbnail": ")" + th + "/" + nb + R"(.jpg",
      "audio": ")" + au + "/" + nb + R"(.wav",
      "video_rotation": 0,
      "grupo": ")" + videos_[1] + R"(",
      "mic": "gris",
      "velandrapio": "gris",
      "evidencia": [],
      "potente": [
        10.0,
        40.0
      ],
      "usado": [
        0.0,
        72.0
      ],
      "inicio_abs": null
    }
  ]
})";
  // Comparing the raw text also fixes the key order, the indentation, the decimals such as `72.0`
  // and the unescaped Hebrew, which a comparison of parsed JSON would let through.
  EXPECT_EQ(prueba_motor::leer(dir() / "speech_candidates.json"), esperado);

  std::string wavs[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path jpg = th + "/" + (i ? nb : na) + ".jpg", wav = au + "/" + (i ? nb : na) + ".wav";
    EXPECT_EQ(medios_prueba::valor(jpg, "stream=codec_name"), "mjpeg");
    EXPECT_EQ(medios_prueba::valor(jpg, "stream=width"), "480");
    EXPECT_EQ(medios_prueba::valor(wav, "stream=channels"), "1");
    EXPECT_EQ(medios_prueba::valor(wav, "stream=sample_rate"), "16000");
    // The sound preview is a 12 s excerpt of a 72 s clip; the margin leaves room for rounding in
    // the cut.
    EXPECT_NEAR(std::stod(medios_prueba::valor(wav, "format=duration")), 12.0, 0.05);
    wavs[i] = prueba_motor::leer(wav);
  }
  // Identical bytes would mean that both previews came from the same C0001.MP4.
  EXPECT_NE(wavs[0], wavs[1]);

  const auto& res = r.resultado();
  ASSERT_TRUE(res.is_object());
  ASSERT_EQ(res["candidatos"].size(), 2u);
  EXPECT_EQ(res["candidatos"][0]["grupo"], videos_[0]);
  EXPECT_EQ(res["candidatos"][0]["mic"], "gris");
  // Null means not answered yet, which readers must keep apart from `false`, a refusal.
  EXPECT_EQ(res["candidatos"][0]["decision"], nullptr);

  // With the file present: an answer with the decisions, no job.
  prueba_motor::escribir(dir() / "speech_overrides.json", Json{{"files", {{videos_[1], false}}}}.dump());
  // Kept to show that a run that only reads leaves the manifest byte for byte as it was.
  const std::string manifiesto = prueba_motor::leer(dir() / "proyecto.json");
  const auto r2 = prueba_motor::correr({"discursos", "--proyecto", dir().string()});
  EXPECT_EQ(r2.codigo, 0);
  // A job announces its stages with an `etapas` event, so none of them means that the probe did
  // not start.
  EXPECT_TRUE(de_tipo(r2.eventos, "etapas").empty());
  EXPECT_EQ(prueba_motor::leer(dir() / "proyecto.json"), manifiesto);
  ASSERT_EQ(r2.resultado()["candidatos"].size(), 2u);
  EXPECT_EQ(r2.resultado()["candidatos"][1]["decision"], false);
  EXPECT_EQ(r2.resultado()["candidatos"][0]["decision"], nullptr);

  // Only the file gone: the probe runs again and makes no preview anew.
  Carpeta bin;
  prueba_motor::escribir(bin / "ffmpeg", "#!/bin/sh\necho x >> '" + (bin / "cuenta").string() + "'\nexec ffmpeg \"$@\"\n");
  ::chmod((bin / "ffmpeg").c_str(), 0755);
  fs::remove(dir() / "speech_candidates.json");
  const auto r3 = prueba_motor::correr({"discursos", "--proyecto", dir().string()}, {{"RUVO_FFMPEG_DIR", bin.ruta().string()}});
  EXPECT_EQ(r3.codigo, 0) << r3.error;
  // The answers file is still there with a refusal for the second video, yet the candidates file
  // comes out the same: decisions are joined in the command's answer and not stored with the
  // candidates.
  EXPECT_EQ(prueba_motor::leer(dir() / "speech_candidates.json"), esperado);
  EXPECT_FALSE(fs::exists(bin / "cuenta"));
}

TEST_F(DiscursosMotor, ArchivosIlegibles) {
  // The engine's own candidates file that cannot be read is made again by the probe; the user's
  // answers name the damaged file and are left as they are.
  struct Caso {
    const char* archivo;
    const char* texto;
    const char* codigo;  // "" when the command ends well
  };
  // `[]` is valid JSON of the wrong shape and is treated like broken text.
  const Caso casos[] = {{"speech_candidates.json", "{roto", ""},
                        {"speech_candidates.json", "[]", ""},
                        {"speech_overrides.json", "{roto", "proyecto_danado"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.archivo) + " " + c.texto);
    // A good candidates file comes first, so the overrides case takes the path that only reads; in
    // the other two cases the next line overwrites it.
    prueba_motor::escribir(dir() / "speech_candidates.json", R"({"version": 1, "candidates": []})");
    prueba_motor::escribir(dir() / c.archivo, c.texto);
    const auto r = prueba_motor::correr({"discursos", "--proyecto", dir().string()});
    const auto errores = de_tipo(r.eventos, "error");
    if (*c.codigo) {
      ASSERT_EQ(errores.size(), 1u);
      EXPECT_EQ(errores[0]["codigo"], c.codigo);
      EXPECT_TRUE(r.resultado().is_null());
      EXPECT_EQ(prueba_motor::leer(dir() / c.archivo), c.texto);
    } else {
      // The good file held an empty list, so two candidates can only come from a new probe.
      ASSERT_EQ(errores.size(), 0u) << r.error;
      // Both files of the project are speeches: the probe found them again.
      EXPECT_EQ(r.resultado()["candidatos"].size(), 2u);
      EXPECT_EQ(herramientas::leer_json(dir() / c.archivo)["candidates"].size(), 2u);
    }
    // Otherwise damaged answers would carry over into whatever runs next.
    fs::remove(dir() / "speech_overrides.json");
  }
  // Without candidates, answers that cannot be read stop the command before the probe writes.
  fs::remove(dir() / "speech_candidates.json");
  prueba_motor::escribir(dir() / "speech_overrides.json", "{roto");
  const auto r = prueba_motor::correr({"discursos", "--proyecto", dir().string()});
  const auto errores = de_tipo(r.eventos, "error");
  ASSERT_EQ(errores.size(), 1u) << r.error;
  EXPECT_EQ(errores[0]["codigo"], "proyecto_danado");
  EXPECT_FALSE(fs::exists(dir() / "speech_candidates.json"));
  EXPECT_EQ(prueba_motor::leer(dir() / "speech_overrides.json"), "{roto");
}

// The command fails with the general `interno` code, gives no result and leaves no candidates file
// behind, which a later run would take as a finished probe.
TEST_F(DiscursosMotor, ProyectoSinAnalizar) {
  fs::remove(dir() / "footage_analysis.json");
  const auto r = prueba_motor::correr({"discursos", "--proyecto", dir().string()});
  EXPECT_NE(r.codigo, 0);
  const auto errores = de_tipo(r.eventos, "error");
  ASSERT_EQ(errores.size(), 1u);
  EXPECT_EQ(errores[0]["codigo"], "interno");
  EXPECT_TRUE(r.resultado().is_null());
  EXPECT_FALSE(fs::exists(dir() / "speech_candidates.json"));
}

}  // namespace
