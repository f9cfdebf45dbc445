// Speech stacking: the same-moment groups, the worked block geometry and the decision table on
// fake syncs, the voice level's arithmetic on a fake ffmpeg and on generated sound, and two
// generated angles of one speech (one hearing it 0.4 s late) beside an unrelated clip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "carpeta.h"
#include "media/generador.h"
#include "herramientas/herramientas.h"
#include "prueba/entorno.h"
#include "tramonte/apilado.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using herramientas::miembro;
using tramonte_prueba::escribir;

// `abs` is the clip's place on the clock the cameras share and `dur` its length, so 10 and 50 mean
// a clip heard from 10 to 60 s.
Json angulo(const std::string& vf, double abs, double dur, const std::string& cam = "a") {
  return {{"video_file", vf}, {"camera_id", cam}, {"absolute_start", abs}, {"duration", dur}};
}

// Reduces the groups to file names, keeping the order of groups and members, because the tests
// also check who comes first: the first name of a group is its main angle.
std::vector<std::vector<std::string>> archivos(const std::vector<std::vector<Json*>>& g) {
  std::vector<std::vector<std::string>> r;
  for (const auto& x : g) {
    r.emplace_back();
    for (const Json* c : x) r.back().push_back((*c)["video_file"]);
  }
  return r;
}

// Checks which clips count as one moment and which angle leads each group, first on a table of
// times alone and then with scores.
TEST(Agrupar, Casos) {
  using G = std::vector<std::vector<std::string>>;
  struct Caso {
    const char* nombre;
    std::vector<Json> clips;
    G esperado;
  };
  // In the first pair A ends at 100 and C starts at 95, so 5.0 s are shared and they join;
  // starting at 95.01 leaves 4.99 s and C stands apart. One camera's takes may follow each other
  // at 30 s, but a take starting at 29.5 s overlaps the previous one and gets its own group, as
  // does a second clip of the same file even under another camera. In the last case nobody covers
  // 0 to 150 s, so B leads with 110 s against 100 s.
  const std::vector<Caso> casos = {
      {"vacío", {}, {}},
      {"C toca 5.0 s del tramo", {angulo("A", 0, 100), angulo("B", 10, 50, "b"), angulo("C", 95, 105, "c")}, {{"C", "A", "B"}}},
      {"C solapa 4.99 s", {angulo("A", 0, 100), angulo("B", 10, 50, "b"), angulo("C", 95.01, 104.99, "c")}, {{"A", "B"}, {"C"}}},
      {"dos tomas seguidas de una cámara", {angulo("A1", 0, 30), angulo("A2", 30, 30), angulo("B", 0, 100, "b")}, {{"B", "A1", "A2"}}},
      {"tomas que se pisan", {angulo("A1", 0, 30), angulo("A2", 29.5, 30), angulo("B", 0, 100, "b")}, {{"B", "A1"}, {"A2"}}},
      {"un archivo dos veces", {angulo("A", 0, 10), angulo("A", 20, 10, "b"), angulo("B", 0, 40, "c")}, {{"B", "A"}, {"A"}}},
      {"nadie cubre: el más largo", {angulo("A", 0, 100), angulo("B", 40, 110, "b")}, {{"B", "A"}}},
  };
  // Copied by value because the table is const and the grouping takes pointers to modifiable
  // clips. The pointers aim into this copy, so they are collected after it is made.
  for (auto c : casos) {
    std::vector<Json*> p;
    for (Json& x : c.clips) p.push_back(&x);
    EXPECT_EQ(archivos(agrupar_discursos(p)), c.esperado) << c.nombre;
  }
  // Presence plus picture score decides among covering angles; then length.
  Json a = angulo("A", 0, 100), b = angulo("B", 0, 100, "b");
  // A adds up to 0.75 + 0.5 = 1.25 and B to 0.5 + 1.0 = 1.5, so B leads although A has more
  // presence and comes first in the input.
  a["speaker_presence"] = 0.75, a["_calidad"] = 0.5, b["speaker_presence"] = 0.5, b["_calidad"] = 1.0;
  EXPECT_EQ(archivos(agrupar_discursos({&a, &b})), (G{{"B", "A"}}));
  // Now both add up to 1.25 and A is 1 s shorter, so the longer B still leads.
  b["_calidad"] = 0.75, a["duration"] = 99.0;
  EXPECT_EQ(archivos(agrupar_discursos({&a, &b})), (G{{"B", "A"}}));
  // The sync offset is subtracted from the clock's difference, so a negative offset makes it
  // larger: 45 - (-0.569) = 45.569.
  EXPECT_DOUBLE_EQ(_desfase_corregido(45.0, -0.569), 45.569);
}

// Runs the stacking on hand-made plans. The services start from the defaults and each test
// replaces those whose answer it wants to dictate; googletest builds a new fixture per test, so
// replacements do not carry over.
class Apilado : public testing::Test {
 protected:
  void SetUp() override {
    // Picture scores from a table by file; the person measure fails (counts 0).
    sv_.person_prominence = {};
    // Reads the table through `this` at call time, so a test may fill `nitidez_` after the set-up.
    // A file that is not in the table scores 0, which is how the tests choose the main angle.
    sv_.window_profile = [this](const std::string& vf, double, double) {
      return Json{{"sharpness", nitidez_.value(vf, 0.0)}};
    };
  }
  // Returns what the stacking printed, as the messages are part of what is checked; the plan is
  // changed in place.
  std::string apilar(Json& plan, const std::set<std::string>& confirmados = {}, const Json& fa = Json::object()) {
    testing::internal::CaptureStdout();
    _apilar_discursos(sv_, plan, fa, confirmados);
    return testing::internal::GetCapturedStdout();
  }
  // A fake fine sync answering `conf` and `off` for every pair, recording its windows.
  void sync(double conf, double off) {
    // The answer is copied into the function while the windows go to the fixture, so a test can
    // check which stretches were compared.
    sv_.sincronia_fina = [this, conf, off](const std::string& a, double ai, const std::string& b, double bi,
                                                            double d) {
      ventanas_.push_back(Json{a, ai, b, bi, d});
      return Json{{"offset", off}, {"confianza", conf}, {"metodo", "audio_fino"}};
    };
  }
  ServiciosApilado sv_ = apilado_por_defecto();
  Json nitidez_ = Json::object();
  Json ventanas_ = Json::array();
};

// A speech entry has two time scales: `abs` on the shared clock and `start` inside the file. With
// 990, 5 and 650 the file plays from 5 to 655 s and is heard from 990 to 1640 on the clock.
Json entrada(const std::string& vf, double abs, double start, double dur, const std::string& cam) {
  return {{"video_file", vf}, {"is_speech", true}, {"camera_id", cam}, {"absolute_start", abs}, {"start", start},
          {"end", start + dur}, {"duration", dur}, {"section", "ceremonia"}};
}

// One block worked through by hand. By the clock B runs from 990 to 1640 and V1 from 1000 to 1600;
// the 0.4 s offset moves B to 989.6 to 1639.6.
TEST_F(Apilado, GeometriaDelBloque) {
  nitidez_ = {{"/c/V1.mp4", 760.0}};
  sync(0.8, 0.4);
  // The voice level is not measurable (no such files): V1 keeps its own audio.
  Json plan = {{"timeline", Json::array({entrada("/c/B.mp4", 990, 5, 650, "b"), entrada("/c/V1.mp4", 1000, 20, 600, "a"),
                                         {{"video_file", "/c/x.mp4"}}})}};
  const std::string salida = apilar(plan);
  const Json& b = plan["timeline"][0];
  const Json& v1 = plan["timeline"][1];
  // The comparison starts where both cameras are running, at 1000 on the clock. That is 20 s into
  // V1 and, 10 s after B's start at 5, 15 s into B; 30 s are compared.
  EXPECT_EQ(ventanas_, (Json::array({Json{"/c/V1.mp4", 20.0, "/c/B.mp4", 15.0, 30.0}})));
  EXPECT_EQ(v1["track"], 0);
  // V1 enters 1000 - 989.6 = 10.4 s after the block opens.
  EXPECT_EQ(v1["block_lead_s"], 10.4);
  // B opens and closes the block, since V1 ends at 1600, before B's 1639.6, so the block is as
  // long as B.
  EXPECT_EQ(v1["block_span_s"], 650.0);
  // V1 supplies the sound and lasts 600 s of the 650 s block, which leaves 50 s without camera
  // sound.
  EXPECT_EQ(v1["sin_audio_camara_s"], 50.0);
  EXPECT_EQ(v1["audio_de"], "/c/V1.mp4");
  EXPECT_EQ(v1["audio_metodo"], "v1");
  EXPECT_EQ(b["track"], 1);
  EXPECT_EQ(b["stack_ref"], "/c/V1.mp4");
  // B is the earliest angle, so it sits at the very start of the block.
  EXPECT_EQ(b["timeline_start_delta_s"], 0.0);
  EXPECT_EQ(b["sync_metodo"], "audio_fino");
  EXPECT_EQ(b["sync_ajuste_s"], 0.4);
  EXPECT_EQ(b["speaker_presence"], 0.0);
  // The picture score is a working value of the stacking and must not stay in the plan.
  EXPECT_FALSE(v1.contains("_calidad") || b.contains("_calidad"));
  EXPECT_FALSE(plan["timeline"][2].contains("track"));
  // The messages show whole seconds, so the lead of 10.4 s is printed as 10s.
  EXPECT_EQ(salida,
            "  [Apilado] V1: ningún ángulo cubre el bloque, 50s sin audio de cámara\n"
            "  [Apilado] V1: 2 ángulos, bloque de 650s, la principal entra a los 10s\n"
            "  [Apilado] 1 ángulo(s) en pistas superiores\n");
}

TEST_F(Apilado, TablaDeDecisiones) {
  struct Caso {
    const char* nombre;
    double conf;
    bool confirmado, a_mano;
    const char* linea;  // the angle's message; "" none
    bool en_timeline;
    Json sync_metodo;
  };
  // A confidence of 0.5 is already enough and 0.49 is not. Below it, an angle the user confirmed
  // is placed by the clock and any other leaves the timeline. The last row shows that a
  // hand-marked main speech goes before the confirmation: the angle stays in the timeline, but
  // unstacked.
  const Caso casos[] = {
      {"0.5 es fiable", 0.5, false, false, "", true, "audio_fino"},
      {"0.49 sin confirmar: Sin usar", 0.49, false, false, "  [Apilado] B: sin sincronía confiable (confianza 0.49) → Sin usar\n", false, nullptr},
      {"0.49 confirmado: por reloj", 0.49, true, false, "  [Apilado] B: sincronía por reloj (confianza 0.49)\n", true, "reloj"},
      {"marcado a mano: solo", 0.0, true, true, "  [Apilado] B: sin sincronía confirmada con un discurso marcado → queda solo, sin apilar\n", true, nullptr},
  };
  for (const Caso& c : casos) {
    // The recorder belongs to the fixture and the rows share it, so it is emptied for each one.
    ventanas_ = Json::array();
    sync(c.conf, 0.25);
    sv_.sincronia_por_ventanas = {};  // not in this engine: no audio
    nitidez_ = {{"/A.mp4", 760.0}};
    Json v1 = entrada("/A.mp4", 0, 0, 100, "a");
    if (c.a_mano) v1["discurso_usuario"] = "d1";
    Json plan = {{"timeline", Json::array({v1, entrada("/B.mp4", 0, 0, 100, "b")})},
                 {"sections", Json::array({{{"section", "ceremonia"}, {"clip_count", 0}, {"estimated_duration", 9.0}},
                                           {{"section", "ceremonia"}, {"clip_count", 2}, {"estimated_duration", 100.0}}})}};
    // A fixed label, so that the discard record below can be compared whole, with the label's
    // fields merged into it.
    sv_.rotulo = [](const Json&) { return Json{{"grupo", "ya_en_discurso"}, {"carpeta", "sin_usar"}}; };
    const std::string salida = apilar(plan, c.confirmado ? std::set<std::string>{"/B.mp4"} : std::set<std::string>{});
    // Only the beginning of the output is compared, because summary lines can follow the angle's
    // own message.
    EXPECT_EQ(salida.substr(0, std::string(c.linea).size()), c.linea) << c.nombre;
    EXPECT_EQ(plan["timeline"].size(), c.en_timeline ? 2u : 1u) << c.nombre;
    if (c.en_timeline) {
      const Json& b = plan["timeline"][1];
      EXPECT_EQ(miembro(b, "sync_metodo"), c.sync_metodo) << c.nombre;
      EXPECT_EQ(b["sync_confianza"], c.conf) << c.nombre;
      EXPECT_EQ(b.contains("track"), !c.a_mano) << c.nombre;
      // The measured 0.25 s is applied only when the sync is reliable; an angle placed by the
      // clock gets an adjustment of 0.
      if (!c.a_mano) { EXPECT_EQ(b["sync_ajuste_s"], c.conf >= 0.5 ? 0.25 : 0.0) << c.nombre; }
    } else {
      // Two sections share the name, and the one that had no clips must stay as it was.
      EXPECT_EQ(plan["sections"][0]["clip_count"], 0);
      // The section that did hold clips gives up the removed angle: 2 - 1 clips and 100 - 100
      // seconds.
      EXPECT_EQ(plan["sections"][1], (Json{{"section", "ceremonia"}, {"clip_count", 1}, {"estimated_duration", 0.0}}));
      EXPECT_EQ(plan["discard_log"],
                (Json::array({{{"video_file", "/B.mp4"}, {"section", "ceremonia"}, {"reason", "discurso_otro_angulo"},
                               {"start", 0.0}, {"end", 100.0}, {"duration", 100.0}, {"sync_confianza", 0.49},
                               {"grupo", "ya_en_discurso"}, {"carpeta", "sin_usar"}}})));
      // The main angle still gets its track when the other one is gone, but with nothing stacked
      // on it there is no block length.
      EXPECT_EQ(plan["timeline"][0]["track"], 0);
      EXPECT_FALSE(plan["timeline"][0].contains("block_span_s"));
    }
  }
}

// The clip uses 100 to 200 s of its file. The scenes at 90 to 110 and 195 to 205 reach into it,
// with 0.4 and 0.7; the one with a null presence adds nothing, and the one starting at 200 only
// touches the end, so its 0.9 is left out. The highest remaining value is 0.7.
TEST_F(Apilado, PresenciaDeLasEscenas) {
  Json plan = {{"timeline", Json::array({entrada("/A.mp4", 0, 100, 100, "a"), entrada("/Z.mp4", 0, 0, 10, "a")})}};
  const Json fa = {{"/A.mp4", {{"scenes", Json::array({{{"start_time", 90}, {"end_time", 110}, {"speaker_presence", 0.4}},
                                                       {{"start_time", 150}, {"end_time", 160}, {"speaker_presence", nullptr}},
                                                       {{"start_time", 195}, {"end_time", 205}, {"speaker_presence", 0.7}},
                                                       {{"start_time", 200}, {"end_time", 210}, {"speaker_presence", 0.9}}})}}}};
  EXPECT_EQ(apilar(plan, {}, fa), "");
  EXPECT_EQ(plan["timeline"][0]["speaker_presence"], 0.7);
  // A file without analysis gets a presence of 0 and not a missing field.
  EXPECT_EQ(plan["timeline"][1]["speaker_presence"], 0.0);
  Json vacio = {{"timeline", Json::array({{{"video_file", "/x"}}})}};
  const Json antes = vacio;
  // A plan without speeches must come out unchanged and print nothing.
  EXPECT_EQ(apilar(vacio), "");
  EXPECT_EQ(vacio, antes);
}

TEST(CalidadAudio, CuentasDeAstats) {
  Carpeta bin;
  struct Caso {
    const char* error;
    std::optional<double> esperado;
  };
  // The score is the voice level above the noise floor: -20 - (-60) = 40. A peak of -0.1 dB or
  // higher counts as clipping and costs 100, giving -60, while -0.11 costs nothing. A floor that
  // is missing or infinite counts as -90, giving 70, and an infinite voice level gives no score.
  // When the level is printed twice the last one counts, since -9 would have given 51.
  const Caso casos[] = {
      {"RMS level dB: -20.0\nPeak level dB: -3.0\nNoise floor dB: -60.0", 40.0},
      {"RMS level dB: -20.0\nPeak level dB: -0.1\nNoise floor dB: -60.0", -60.0},
      {"RMS level dB: -20.0\nPeak level dB: -0.05\nNoise floor dB: -60.0", -60.0},
      {"RMS level dB: -20.0\nPeak level dB: -0.11\nNoise floor dB: -60.0", 40.0},
      {"RMS level dB: -20.0\nPeak level dB: -3.0", 70.0},
      {"RMS level dB: -20.0\nPeak level dB: -3.0\nNoise floor dB: -inf", 70.0},
      {"RMS level dB: -inf\nPeak level dB: -inf\nNoise floor dB: -inf", std::nullopt},
      {"RMS level dB: -9.0\nRMS level dB: -20.0\nPeak level dB: -3.0\nNoise floor dB: -60.0", 40.0},
  };
  // The folder goes in front of the existing search path, so the script written below is found
  // before any real ffmpeg while the shell tools it needs remain available.
  prueba::Entorno path("PATH", bin.ruta().string() + ":" + std::getenv("PATH"));
  for (const Caso& c : casos) {
    escribir(bin / "ffmpeg", std::string("#!/bin/sh\necho \"$@\" > '") + (bin / "args").string() + "'\nprintf '" + c.error + "\\n' >&2\n");
    ::chmod((bin / "ffmpeg").c_str(), 0755);
    EXPECT_EQ(_calidad_audio({{"video_file", "/v.mp4"}, {"start", 100.0}, {"end", 700.0}}), c.esperado) << c.error;
  }
  // The clip runs from 100 to 700 s, so its middle is 400 and a window of 30 s around it starts at
  // 385. The file holds the last run only, as each run overwrites it.
  EXPECT_EQ(tramonte_prueba::leer(bin / "args"),
            "-nostats -hide_banner -ss 385.000 -t 30 -i file:/v.mp4 -vn -af astats=measure_perchannel=none -f null -\n");
}

// With the real ffmpeg a tone gets a score, while a video without a sound track and a track of
// pure silence both give none instead of a low number.
TEST(CalidadAudio, SonidoGenerado) {
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  const auto tono = _calidad_audio({{"video_file", medios_prueba::video(v).string()}, {"start", 0.0}, {"end", 3.0}});
  EXPECT_TRUE(tono.has_value());
  v.audio.tipo = medios_prueba::TipoAudio::ninguno;
  EXPECT_EQ(_calidad_audio({{"video_file", medios_prueba::video(v).string()}, {"start", 0.0}, {"end", 3.0}}), std::nullopt);
  const auto mudo = medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "3"}, "wav");
  EXPECT_EQ(_calidad_audio({{"video_file", mudo.string()}, {"start", 0.0}, {"end", 3.0}}), std::nullopt);
}

// ffmpeg only in the setting's folder and none on the search path: the loudness is still measured.
TEST(CalidadAudio, ConFfmpegSoloEnSuCarpeta) {
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  const Json c = {{"video_file", medios_prueba::video(v).string()}, {"start", 0.0}, {"end", 3.0}};
  // Must be looked up before the search path is replaced below. The link then points at the
  // resolved file, so it does not depend on other links.
  const auto real = herramientas::binario("ffmpeg");
  ASSERT_TRUE(real);
  Carpeta herramientas_dir, path;
  std::filesystem::create_symlink(std::filesystem::canonical(*real), herramientas_dir / "ffmpeg");
  prueba::Entorno dir("RUVO_FFMPEG_DIR", herramientas_dir.ruta().string());
  // The search path now holds only an empty folder, so a measurement can succeed only through the
  // folder of the setting.
  prueba::Entorno sin_path("PATH", path.ruta().string());
  EXPECT_TRUE(_calidad_audio(c).has_value());
}

// Runs the real sync and the real loudness measure on generated files: the delayed copy must be
// stacked and the clip with noise must leave the timeline.
TEST_F(Apilado, AngulosGenerados) {
  sv_.sincronia_fina = apilado_por_defecto().sincronia_fina;
  medios_prueba::Video v;
  v.duracion = 24.0;
  v.audio.tipo = medios_prueba::TipoAudio::voz;
  v.audio.texto = "Queridos novios, hoy celebramos juntos este día tan esperado. Gracias a todos por venir, "
                  "y que esta noche sea la primera de muchas alegrías compartidas.";
  const std::string a = medios_prueba::video(v).string();
  // The second camera hears the same speech 0.4 s later than its clock says.
  const std::string b = medios_prueba::por_ffmpeg({"-i", "file:" + a, "-af", "adelay=400:all=1", "-c:v", "copy", "-c:a", "aac"},
                                                  "mp4").string();
  v.audio.tipo = medios_prueba::TipoAudio::ruido;
  v.patron = "smptebars";
  const std::string otro = medios_prueba::video(v).string();
  // Only the first file has a picture score, which makes it the main angle the other two are
  // compared with.
  nitidez_ = {{a, 760.0}};
  Json plan = {{"timeline", Json::array({entrada(a, 1000, 0, 24, "a"), entrada(b, 1000, 0, 24, "b"),
                                         entrada(otro, 1000, 0, 24, "c")})},
               {"discard_log", Json::array()}};
  const std::string salida = apilar(plan);
  ASSERT_EQ(plan["timeline"].size(), 2u) << salida;
  const Json& s = plan["timeline"][1];
  EXPECT_EQ(s["sync_metodo"], "audio_fino");
  // The copy hears everything 0.4 s late while its clock claims the same start, so the whole
  // difference must appear as its adjustment. The tolerance of 0.02 s leaves room for the real
  // measurement.
  EXPECT_NEAR(s["sync_ajuste_s"].get<double>(), 0.4, 0.02);
  EXPECT_GE(s["sync_confianza"].get<double>(), 0.5);
  EXPECT_EQ(s["track"], 1);
  EXPECT_EQ(s["timeline_start_delta_s"], 0.0);
  const Json& v1 = plan["timeline"][0];
  // Corrected by 0.4 s, the copy starts first and opens the block, and the main angle enters that
  // much later.
  EXPECT_NEAR(v1["block_lead_s"].get<double>(), 0.4, 0.02);
  // These files exist, so the sound source is chosen by measuring; in the block geometry test
  // nothing could be measured and the method was "v1".
  EXPECT_EQ(v1["audio_metodo"], "astats");
  ASSERT_EQ(plan["discard_log"].size(), 1u);
  EXPECT_EQ(plan["discard_log"][0]["reason"], "discurso_otro_angulo");
  EXPECT_EQ(plan["discard_log"][0]["video_file"], otro);
  EXPECT_NE(salida.find(": sin sincronía confiable (confianza "), std::string::npos) << salida;
  // The block really lasts about 24.4 s and is printed in whole seconds; the line ends there,
  // without mentioning the short lead.
  EXPECT_NE(salida.find(": 2 ángulos, bloque de 24s\n"), std::string::npos) << salida;
  EXPECT_NE(salida.find("  [Apilado] 1 ángulo(s) en pistas superiores\n"), std::string::npos) << salida;
}

// Two cameras of one speech that are the whole clip, 30, 60 and 150 s long, the second hearing it
// 0.4 s late, beside a third camera of the same moment hearing other words. Detected and marked by
// hand alike, the same sound stacks; the other words never do: out of the cut when detected, alone
// and named for the review list when marked.
TEST_F(Apilado, AngulosEnterosACadaLargo) {
  sv_.sincronia_fina = apilado_por_defecto().sincronia_fina;
  sv_.sincronia_por_ventanas = apilado_por_defecto().sincronia_por_ventanas;
  // Makes a long text of numbers to be spoken, with a full stop after every sixth. The pairs 37,
  // 11 and 53, 7 start with 48, 85, 122 and 60, 113, 166, so the two speeches say different words
  // with the same kind of voice.
  auto palabras = [](int a, int b) {
    std::string t;
    for (int i = 1; i <= 400; ++i) t += std::to_string(i * a + b) + (i % 6 == 0 ? ". " : " ");
    return t;
  };
  for (const double largo : {30.0, 60.0, 150.0}) {
    medios_prueba::Video v;
    v.duracion = largo;
    v.fps = "10";
    v.audio.tipo = medios_prueba::TipoAudio::voz;
    v.audio.texto = palabras(37, 11);
    const std::string a = medios_prueba::video(v).string();
    // The copy is also 6 dB quieter, so the match cannot rest on equal loudness. The delay
    // lengthens the sound, and `-t` cuts the file back to the length the plan states.
    const std::string b = medios_prueba::por_ffmpeg({"-i", "file:" + a, "-af", "adelay=400:all=1,volume=-6dB", "-c:v", "copy",
                                                     "-c:a", "aac", "-t", std::to_string(largo)},
                                                    "mp4").string();
    v.patron = "smptebars";
    v.audio.texto = palabras(53, 7);
    const std::string otro = medios_prueba::video(v).string();
    nitidez_ = {{a, 760.0}};
    for (const bool a_mano : {false, true}) {
      const std::string caso = std::to_string(static_cast<int>(largo)) + " s" + (a_mano ? ", marcado" : "");
      Json v1 = entrada(a, 1000, 0, largo, "a");
      if (a_mano) v1["discurso_usuario"] = "d1";
      // Built anew for each variant, because the stacking modifies the plan it receives.
      Json plan = {{"timeline", Json::array({v1, entrada(b, 1000, 0, largo, "b"), entrada(otro, 1000, 0, largo, "c")})},
                   {"discard_log", Json::array()}};
      const std::string salida = apilar(plan);
      const Json& tl = plan["timeline"];
      ASSERT_EQ(tl.size(), a_mano ? 3u : 2u) << caso << "\n" << salida;
      const Json& s = tl[1];
      EXPECT_EQ(s["track"], 1) << caso << "\n" << salida;
      EXPECT_EQ(s["stack_ref"], a) << caso;
      // A hand-marked main speech is matched by the windowed sync and a detected one by the fine
      // sync, so this field shows which of the two was used.
      EXPECT_EQ(s["sync_metodo"], a_mano ? "audio_ventanas" : "audio_fino") << caso;
      // The default of 9.0 is far from 0.4, so a missing adjustment fails this check with the
      // case's name instead of throwing.
      EXPECT_NEAR(s.value("sync_ajuste_s", 9.0), 0.4, 0.02) << caso;
      // The copy moves 0.4 s earlier and the main angle still ends at `largo`, so the 30 s case
      // gives a block of 30.4 s.
      EXPECT_NEAR(tl[0]["block_span_s"].get<double>(), largo + 0.4, 0.05) << caso;
      if (a_mano) {
        EXPECT_EQ(tl[2]["video_file"], otro) << caso;
        EXPECT_FALSE(tl[2].contains("track")) << caso;
        EXPECT_EQ(plan["discard_log"], Json::array()) << caso;
        // The unmatched camera is listed with the confidence it got, and here the different words
        // must give exactly 0.
        EXPECT_EQ(plan["firolento"], (Json{{"sin_angulo", Json::array({{{"video_file", otro}, {"sync_confianza", 0.0}}})}}))
            << caso;
        EXPECT_NE(salida.find("  [Apilado] " + std::filesystem::path(otro).stem().string() +
                              ": sin sincronía confirmada con un discurso marcado → queda solo, sin apilar\n"),
                  std::string::npos)
            << caso << "\n" << salida;
      } else {
        ASSERT_EQ(plan["discard_log"].size(), 1u) << caso;
        EXPECT_EQ(plan["discard_log"][0]["video_file"], otro) << caso;
        EXPECT_EQ(plan["discard_log"][0]["reason"], "discurso_otro_angulo") << caso;
        EXPECT_FALSE(plan.contains("firolento")) << caso;
      }
    }
  }
}

// A hand-marked speech's angles left alone are added to what the hand-marked layer could not sync,
// each file once.
TEST_F(Apilado, SolosDeUnDiscursoMarcado) {
  // Answers 0.3 for every pair, below the 0.5 a reliable sync needs, so B is left alone beside the
  // marked speech.
  sv_.sincronia_por_ventanas = [](const std::string&, double, const std::string&, double, double) {
    return Json{{"offset", 0.0}, {"confianza", 0.3}, {"metodo", "audio_ventanas"}};
  };
  nitidez_ = {{"/A.mp4", 760.0}};
  Json v1 = entrada("/A.mp4", 0, 0, 100, "a");
  v1["discurso_usuario"] = "d1";
  Json plan = {{"timeline", Json::array({v1, entrada("/B.mp4", 0, 0, 100, "b")})},
               {"firolento", {{"sin_angulo", Json::array({{{"video_file", "/C.mp4"}, {"sync_confianza", 0.1}}})}}}};
  apilar(plan);
  // The entry that was already there keeps its place and its confidence, and B is added after it.
  const Json esperado =
      Json::array({{{"video_file", "/C.mp4"}, {"sync_confianza", 0.1}}, {{"video_file", "/B.mp4"}, {"sync_confianza", 0.3}}});
  EXPECT_EQ(plan["firolento"]["sin_angulo"], esperado);
  EXPECT_EQ(plan["timeline"].size(), 2u);
  // A second build of the same plan lists nothing twice.
  plan["timeline"][1].erase("sync_confianza");
  // B fails to match again, but its path is already listed, so the list must stay as it was.
  apilar(plan);
  EXPECT_EQ(plan["firolento"]["sin_angulo"], esperado);
}

}  // namespace
}  // namespace tramonte
