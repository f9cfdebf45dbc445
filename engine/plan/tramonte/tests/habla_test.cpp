// The speech tests on small transcripts and scene records: the scene test's thresholds, strong
// speech, photographer directions (accents, case, whole words), sessions across files, and the
// whole-speech stretch.
#include <gtest/gtest.h>

#include <sstream>

#include "carpeta.h"
#include "pelbrano/pelbrano.h"
#include "tramonte/habla.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using tramonte_prueba::escribir;

// Small transcripts, scene records and selections are built in memory and given to the speech
// functions, many of them on either side of a limit. The scene and direction tests check yes or no
// answers, while the session and whole-speech tests check the selection, which the functions
// change in place. pelbrano::TEXTO() and pelbrano::TR() are shared maps whose entries take
// precedence over a file's own text, so a test that fills one must empty it again or later tests
// would see its entries.
std::string palabras(int n, const std::string& w = "hola") {
  std::string r;
  for (int i = 0; i < n; ++i) r += (i ? " " : "") + w;
  return r;
}

// One segment per text, each 1 s long and 0.5 s apart: one spoken run.
Json transcripcion(const std::vector<std::string>& textos, const std::string& idioma = "es") {
  Json segs = Json::array();
  double t = 0;
  for (const auto& x : textos) {
    segs.push_back({{"start", t}, {"end", t + 1.0}, {"text", x}});
    t += 1.5;
  }
  return {{"segments", segs}, {"language", idioma}};
}

Json voz(double segundos, int n, const std::string& idioma = "es") {
  return {{"segments", Json::array({{{"start", 0.0}, {"end", segundos}, {"text", palabras(n)}}})}, {"language", idioma}};
}

TEST(EscenaHablada, Umbrales) {
  const std::string heb = "שלום עליכם ברוכים הבאים לחתונה";
  struct Caso {
    const char* nombre;
    Json escena;
    std::optional<std::string> texto;
    std::optional<double> voz;
    // nullopt means no microphone, while an empty string means one that gave no text. The
    // difference decides cases: with 29.9 s of voice the first fails and the second passes.
    ConMic mic;
    bool esperado;
  };
  const Json pres = [](double p) { return Json{{"speaker_presence", p}}; }(0.6);
  // Hebrew of five words passes alone. Otherwise presence 0.6 with 15 words is enough, and below
  // that a long scene can pass: 0.59 with 60 s and 100 words does, 0.24 does not. A stated
  // presence of 0 fails even with 500 words and a microphone, but an absent one goes on to the
  // microphone or to the fallback, which asks for a face, a motion score that is present and under
  // 20, and a type other than dance or detail.
  const Caso casos[] = {
      {"hebreo sin nada", Json::object(), heb, 0.0, std::nullopt, true},
      {"hebreo de 4 palabras no es hebreo", pres, "שלום עליכם ברוכים הבאים", std::nullopt, std::nullopt, false},
      {"14 palabras", pres, palabras(14), std::nullopt, std::nullopt, false},
      {"15 palabras, presencia 0.6", pres, palabras(15), std::nullopt, std::nullopt, true},
      {"voz 29.9 sin micrófono", pres, palabras(15), 29.9, std::nullopt, false},
      {"voz 29.9 con micrófono mudo", pres, palabras(15), 29.9, std::string(""), true},
      {"texto de cámara corto, micrófono largo", pres, palabras(3), std::nullopt, palabras(20), true},
      {"sostenida", {{"speaker_presence", 0.59}, {"duration", 60}}, palabras(100), std::nullopt, std::nullopt, true},
      {"sostenida 99 palabras", {{"speaker_presence", 0.59}, {"duration", 60}}, palabras(99), std::nullopt, std::nullopt, false},
      {"sostenida 59.9 s", {{"speaker_presence", 0.59}, {"duration", 59.9}}, palabras(100), std::nullopt, std::nullopt, false},
      {"sostenida presencia 0.24", {{"speaker_presence", 0.24}, {"duration", 60}}, palabras(100), std::nullopt, std::nullopt, false},
      {"presencia 0 con micrófono", {{"speaker_presence", 0}}, palabras(500), std::nullopt, std::string("x"), false},
      {"sin presencia, micrófono", {{"duration", 1}}, palabras(15), std::nullopt, std::string(""), true},
      {"respaldo pasa", {{"duration", 15}, {"motion_score", 19.9}, {"face_count", 1}, {"scene_type", "speech"}}, palabras(15), std::nullopt, std::nullopt, true},
      {"respaldo sin tipo", {{"duration", 15}, {"motion_score", 19.9}, {"face_count", 1}}, palabras(15), std::nullopt, std::nullopt, true},
      {"respaldo movimiento 20", {{"duration", 15}, {"motion_score", 20}, {"face_count", 1}}, palabras(15), std::nullopt, std::nullopt, false},
      {"respaldo sin movimiento", {{"duration", 15}, {"face_count", 1}}, palabras(15), std::nullopt, std::nullopt, false},
      {"respaldo baile", {{"duration", 15}, {"motion_score", 1}, {"face_count", 1}, {"scene_type", "dance"}}, palabras(15), std::nullopt, std::nullopt, false},
      {"respaldo detalle", {{"duration", 15}, {"motion_score", 1}, {"face_count", 1}, {"scene_type", "detail"}}, palabras(15), std::nullopt, std::nullopt, false},
      {"respaldo sin caras", {{"duration", 15}, {"motion_score", 1}}, palabras(15), std::nullopt, std::nullopt, false},
  };
  for (const Caso& c : casos) EXPECT_EQ(_is_speech_scene(c.escena, c.texto, c.voz, c.mic), c.esperado) << c.nombre;
}

TEST(EscenaHablada, TextoDeLaCadena) {
  pelbrano::TEXTO().clear();
  pelbrano::TEXTO()["/a.mp4"] = "";
  pelbrano::TEXTO()["/b.mp4"] = "de la cadena";
  // An empty chain entry counts as no entry, so the file's own text is used; otherwise it would
  // wipe a real transcript.
  EXPECT_EQ(_txt("/a.mp4", "propio"), "propio");
  EXPECT_EQ(_txt("/b.mp4", "propio"), "de la cadena");
  EXPECT_EQ(_txt("/c.mp4", "propio"), "propio");
  pelbrano::TEXTO().clear();
}

TEST(Indicaciones, FrasesYPreguntas) {
  // One segment per word keeps the question share at 0 unless a case asks for it.
  auto una_mas = [](int n) {
    std::vector<std::string> t = {"una más"};
    for (int i = 0; i < n - 2; ++i) t.push_back("bien");
    // The n - 2 fillers plus the two words of the phrase make n in all. One direction in 40 words
    // is enough, one in 41 is not.
    return transcripcion({palabras(n - 2, "bien") + " una más"});
  };
  auto preguntas = [](int con) {
    std::vector<std::string> t;
    for (int i = 0; i < 20; ++i) t.push_back(i < con ? "¿vienen?" : "hablamos aquí hoy de todo");
    return transcripcion(t);
  };
  const std::string relleno = " " + palabras(37, "gente");
  struct Caso {
    const char* nombre;
    Json tr;
    bool aplausos;
    bool esperado;
  };
  // The 80-word cases fix how directions are counted. Two in 80 reach the same 1 in 40, so "mira,
  // mira" passes at 80 words and fails at 81; "mírenme" in 80 fails, which it would not if it
  // counted twice. For questions, 3 of 20 segments (15 %) pass and 2 of 20 (10 %) fail.
  const Caso casos[] = {
      {"una más en 40 palabras", una_mas(40), false, true},
      {"una más en 41 palabras", una_mas(41), false, false},
      {"3 de 20 preguntan", preguntas(3), false, true},
      {"2 de 20 preguntan", preguntas(2), false, false},
      {"con aplausos", preguntas(20), true, false},
      {"Mirá con mayúscula", transcripcion({"Mirá" + relleno + " ok"}), false, true},
      {"mirá descompuesta", transcripcion({"mira\xCC\x81" + relleno + " ok"}), false, true},
      {"mirando no cuenta", transcripcion({"mirando" + relleno + " ok"}), false, false},
      {"mira, mira cuenta 2", transcripcion({"mira, mira" + palabras(78, " gente")}), false, true},
      {"mira, mira en 81 palabras", transcripcion({"mira, mira" + palabras(79, " gente")}), false, false},
      {"mírenme cuenta", transcripcion({"mírenme" + relleno + " ok"}), false, true},
      {"mírenme cuenta una sola vez", transcripcion({"mírenme" + palabras(79, " gente")}), false, false},
      {"vacío", Json::object(), false, false},
      {"solo blancos", transcripcion({"   ", " "}), false, false},
      {"hebreo", transcripcion({"שלום עליכם ברוכים הבאים לחתונה?"}), false, false},
  };
  for (const Caso& c : casos) EXPECT_EQ(_habla_operativa(c.tr, c.aplausos), c.esperado) << c.nombre;
}

TEST(Indicaciones, SoloLaCorridaMasLarga) {
  // A long speech and, 10 s later, a short run of directions.
  Json segs = Json::array();
  // Gaps of 0.2 s join these thirty segments into one run ending at 59.8 s. The directions start
  // at 100 s in a shorter run, so they are not judged.
  for (int i = 0; i < 30; ++i) segs.push_back({{"start", i * 2.0}, {"end", i * 2.0 + 1.8}, {"text", "hoy celebramos juntos"}});
  segs.push_back({{"start", 100.0}, {"end", 101.0}, {"text", "¿una más? miren"}});
  const Json tr = {{"segments", segs}};
  EXPECT_FALSE(_habla_operativa(tr));
  const Json todos = {{"/a", tr}, {"/b", transcripcion({"¿me miran?"})}, {"/c", transcripcion({"¿me miran?"})}};
  EXPECT_EQ(_operativos(todos, {"/c"}), (std::set<std::string>{"/b"}));
  EXPECT_EQ(_operativos(todos, {}, {"/b"}), (std::set<std::string>{"/c"}));
}

TEST(Aplausos, LeeLaCache) {
  Carpeta d;
  EXPECT_TRUE(_con_aplausos(d.ruta()).empty());
  escribir(d / "chapurel.json", R"({"version": 2, "files": {"/a": {"events": [{"kind": "aplauso"}]}}})");
  // A version 2 cache is ignored whole, though its /a entry has the same shape as the one accepted
  // below under version 1.
  EXPECT_TRUE(_con_aplausos(d.ruta()).empty());
  escribir(d / "chapurel.json", R"({"version": 1, "files": {"/a": {"events": [{"kind": "aplauso"}]}, "/b": null,
    "/c": {"events": [{"kind": "reaccion"}]}, "/d": {"events": [{"kind": "reaccion"}, {"kind": "aplauso"}]}}})");
  EXPECT_EQ(_con_aplausos(d.ruta()), (std::set<std::string>{"/a", "/d"}));
}

TEST(Fuerte, Barras) {
  EstadoCorrida st;
  st.con_mic.poner("/mic", "");
  const std::string heb = "שלום עליכם ברוכים הבאים לחתונה";
  // Both bars sit at 70: 69.9 s with 100 words fails, and so does 70 s with 69. Hebrew passes at
  // 10 s, and /mic passes with no transcript at all. A language other than the event's fails, but
  // only when both are known: /pt passes with nullopt, and /sin, without a language, passes
  // against es.
  const Json trs = {
      {"/heb", {{"segments", Json::array({{{"start", 0}, {"end", 10}, {"text", heb}}})}}},
      {"/699", voz(69.9, 100)},
      {"/69", voz(70, 69)},
      {"/70", voz(70, 70)},
      {"/pt", voz(80, 100, "pt")},
      {"/sin", {{"segments", Json::array({{{"start", 0}, {"end", 80}, {"text", palabras(100)}}})}}},
  };
  struct Caso {
    const char* vf;
    std::optional<std::string> idioma;
    bool esperado;
  };
  const Caso casos[] = {{"/nada", "es", false}, {"/mic", "es", true},  {"/heb", "es", true}, {"/699", "es", false},
                        {"/69", "es", false},   {"/70", "es", true},   {"/pt", "es", false}, {"/pt", std::nullopt, true},
                        {"/sin", "es", true}};
  for (const Caso& c : casos) EXPECT_EQ(_speech_strong(st, trs, c.vf, c.idioma), c.esperado) << c.vf;

  // Directions make 300 s of voice not strong, unless the file was applauded.
  Json dir = Json::array();
  // Every fifth segment is a question, 60 of 300 or 20 %, above the 15 % that marks directions;
  // time and words are far over the bars.
  for (int i = 0; i < 300; ++i) dir.push_back({{"start", i}, {"end", i + 1}, {"text", i % 5 ? "bien bien bien" : "¿sí?"}});
  const Json t2 = {{"/dir", {{"segments", dir}}}};
  EXPECT_FALSE(_speech_strong(st, t2, "/dir"));
  st.aplausos.insert("/dir");
  EXPECT_TRUE(_speech_strong(st, t2, "/dir"));

  // The chain's transcript is judged in place of the file's own.
  pelbrano::TR()["/corto"] = voz(200, 300);
  EXPECT_TRUE(_speech_strong(st, {{"/corto", voz(10, 10)}}, "/corto"));
  pelbrano::TR().clear();
}

TEST(Fuerte, IdiomaDelEvento) {
  // One vote each goes to es here, the first file's language; below, two files outvote the first.
  // A transcript without segments or with an empty language does not vote, and with no votes the
  // result is nullopt.
  EXPECT_EQ(_dominant_language({{"/a", voz(1, 1, "es")}, {"/b", voz(1, 1, "en")}}), "es");
  EXPECT_EQ(_dominant_language({{"/a", voz(1, 1, "en")}, {"/b", voz(1, 1, "es")}, {"/c", voz(1, 1, "es")}}), "es");
  EXPECT_EQ(_dominant_language({{"/a", {{"segments", Json::array()}, {"language", "es"}}}, {"/b", voz(1, 1, "")}}),
            std::nullopt);
}

Json fila(double inicio, double dur) { return {{"recording_start_time", inicio}, {"metadata", {{"duration_seconds", dur}}}}; }
Json clip(const std::string& vf, bool habla = false) { return {{"video_file", vf}, {"is_speech", habla}}; }

TEST(Sesiones, CadenaEnDosPasadas) {
  // /A ends at 1300, so /B at 1500 is within 300 s. /C at 1800 is 500 s from /A but 200 s from the
  // end of /B, and it stands before /B in the selection, so it can inherit only once /B is marked.
  // /D starts 700.5 s after /C ends. /E is exactly 300 s before /A but has only 29.9 s of voice.
  const Json fa = {{"/A", fila(1000, 300)}, {"/B", fila(1500, 100)}, {"/C", fila(1800, 100)},
                   {"/D", fila(1600.5 + 1000, 10)}, {"/E", fila(700, 0)}};
  const Json ok = voz(45, 40);
  const Json trs = {{"/B", ok}, {"/C", ok}, {"/D", ok}, {"/E", voz(29.9, 40)}};
  Json sel = Json::array({clip("/A", true), clip("/C"), clip("/B"), clip("/B"), clip("/D"), clip("/E")});
  testing::internal::CaptureStdout();
  _propagate_speech_sessions(sel, fa, trs);
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(salida, "  [Plan] Speech session: 3 clip(s) heredan discurso por continuidad de grabación\n");
  const bool esperado[] = {true, true, true, true, false, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sel[i]["is_speech"], esperado[i]) << i;
}

TEST(Sesiones, LimitesDePalabrasVozYVentana) {
  struct Caso {
    const char* nombre;
    double inicio;
    Json tr;
    bool esperado;
  };
  // /A runs from 1000 to 1300, so 1600 is the last start within reach, and on the other side 400 +
  // 300 = 700 leaves the same 300 s. Voice is rounded before the test against 30: 29.96 passes and
  // 29.9 does not. Hebrew passes with 3 s and six words, below both minimums.
  const Caso casos[] = {
      {"300 s después", 1600, voz(45, 40), true},        {"300.5 s después", 1600.5, voz(45, 40), false},
      {"29 palabras", 1400, voz(100, 29), false},        {"voz 29.9", 1400, voz(29.9, 30), false},
      {"voz 29.96 redondea a 30", 1400, voz(29.96, 30), true},
      {"hebreo corto", 1400, {{"segments", Json::array({{{"start", 0}, {"end", 3}, {"text", "שלום עליכם ברוכים הבאים לחתונה יפה"}}})}}, true},
      {"antes, simétrico", 400, voz(45, 40), true},
  };
  for (const Caso& c : casos) {
    const Json fa = {{"/A", fila(1000, 300)}, {"/X", fila(c.inicio, 300)}};
    Json sel = Json::array({clip("/A", true), clip("/X")});
    testing::internal::CaptureStdout();
    _propagate_speech_sessions(sel, fa, {{"/X", c.tr}});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sel[1]["is_speech"], c.esperado) << c.nombre;
  }
  // Photos, demoted files and files without a start are never marked.
  const Json fa = {{"/A", fila(1000, 300)}, {"/P", fila(1000, 10)}, {"/Q", fila(1000, 10)}, {"/R", Json::object()}};
  // Each transcript would qualify by itself, so only the photo flag, the demoted set and the
  // missing start can keep these three out.
  Json sel = Json::array({clip("/A", true), {{"video_file", "/P"}, {"is_photo", true}}, clip("/Q"), clip("/R")});
  const std::set<std::string> dem = {"/Q"};
  _propagate_speech_sessions(sel, fa, {{"/P", voz(45, 40)}, {"/Q", voz(45, 40)}, {"/R", voz(45, 40)}}, &dem);
  for (int i = 1; i < 4; ++i) EXPECT_NE(sel[i].value("is_speech", false), true) << i;
}

TEST(Enteros, Tramos) {
  EXPECT_EQ(_tramos_discurso(95.12345, 10.0), (std::vector<std::pair<double, double>>{{10.0, 95.123}}));
  EXPECT_EQ(_tramos_discurso(95.12345), (std::vector<std::pair<double, double>>{{0.0, 95.123}}));
}

TEST(Enteros, ProtegerDiscursos) {
  auto tr = [](double a, double b) {
    return Json{{"segments", Json::array({{{"start", a}, {"end", a + 1}, {"text", "hola"}},
                                          {{"start", a + 2}, {"end", b}, {"text", "chau"}},
                                          {{"start", b + 5}, {"end", b + 9}, {"text", "   "}}})}};
  };
  auto habla = [](double in, double out) {
    return Json{{"video_file", "/v"}, {"is_speech", true}, {"in_point", in}, {"out_point", out},
                {"segments", Json::array({{{"start", in}, {"end", out}, {"reason", "full_speech"}, {"score", 1}}})}};
  };
  struct Caso {
    const char* nombre;
    double dur;  // the file's length; 0: unknown
    double a, b, in, out;
    long long cuenta;
    double nuevo_in, nuevo_out;
  };
  // The stretch adds 1 s before the first text and 3 s after the last: 15 to 70 gives 14 to 73. It
  // is clamped to the file, so 118.5 + 3 becomes 120, or to the last scene's end at 150 when the
  // length is 0. The clip from 0 to 60 stays as it is, already as long as the speech from 10 to
  // 70. Text from 130 on in a 120 s file changes nothing.
  const Caso casos[] = {
      {"estira", 120, 15, 70, 20, 30, 1, 14, 73},
      {"dentro del archivo", 120, 0.4, 118.5, 20, 30, 1, 0, 120},
      {"ya cubre el 95 %", 120, 10, 70, 0, 60, 0, 0, 60},
      {"sin largo: la última escena acota", 0, 15, 170, 20, 30, 1, 14, 150},
      {"texto tras el final", 120, 130, 200, 20, 30, 0, 20, 30},
  };
  for (const Caso& c : casos) {
    EstadoCorrida st;
    st.file_dur.poner("/v", c.dur);
    const Json fa = {{"/v", {{"scenes", Json::array({{{"start_time", 0}, {"end_time", 150.0}}})}}}};
    Json sel = Json::array({habla(c.in, c.out), {{"video_file", "/v"}, {"is_photo", true}, {"is_speech", true}},
                            {{"video_file", "/v"}, {"in_point", 0}, {"out_point", 1}}});
    EXPECT_EQ(_proteger_discursos(st, sel, {{"/v", tr(c.a, c.b)}}, fa), c.cuenta) << c.nombre;
    EXPECT_EQ(sel[0]["in_point"], c.nuevo_in) << c.nombre;
    EXPECT_EQ(sel[0]["out_point"], c.nuevo_out) << c.nombre;
    if (c.cuenta) {
      EXPECT_EQ(sel[0]["estimated_duration"], c.nuevo_out - c.nuevo_in) << c.nombre;
      // The reason changes and the score survives. The new reason is the one _has_full_speech
      // looks for, so a stretched clip is recognised as whole.
      EXPECT_EQ(sel[0]["segments"][0],
                (Json{{"start", c.nuevo_in}, {"end", c.nuevo_out}, {"reason", "full_speech_enforced"}, {"score", 1}}))
          << c.nombre;
    }
  }
}

TEST(Enteros, ClipsEnterosYBorrados) {
  const Json entero = {{"video_file", "/s"}, {"segments", Json::array({{{"reason", "x"}}, {{"reason", "full_speech_enforced"}}})}};
  const Json broll = {{"video_file", "/s"}, {"segments", Json::array({{{"start", 0}}, {{"reason", "best"}}})}};
  const Json otro = {{"video_file", "/o"}};
  EXPECT_TRUE(_has_full_speech(entero));
  EXPECT_FALSE(_has_full_speech(broll));
  EXPECT_FALSE(_has_full_speech(otro));
  const std::set<std::string> sf = {"/s"};
  // Only files listed in sf lose clips, and among those the clip with an enforced segment is kept,
  // even when that segment is not the first; /o is not listed and stays.
  EXPECT_FALSE(_se_borra(entero, sf));
  EXPECT_TRUE(_se_borra(broll, sf));
  EXPECT_FALSE(_se_borra(otro, sf));
}

}  // namespace
}  // namespace tramonte
