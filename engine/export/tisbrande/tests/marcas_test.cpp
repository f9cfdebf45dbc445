// The colour marks: which labels are marks, how they reach clip_labels.json, once, and what is left
// alone; the program over the same.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "eventos/error_motor.h"
#include "herramientas/archivos.h"
#include "marnepo/tests/prproj_prueba.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "tisbrande/tisbrande.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prproj_prueba::leer;
using prproj_prueba::Clip;
using prproj_prueba::Secuencia;
using tisbrande::Marca;

// Modification time given to edit_plan.json; projects are stamped relative to it, so whether a
// save counts as later than the plan never depends on the clock or on how fast the test runs.
const double T0 = 1700000000.0;

Clip marcado(const std::string& nombre, double in, double out, int indice) {
  Clip c;
  c.nombre = nombre;
  c.in = in;
  c.out = out;
  c.etiqueta = indice;
  return c;
}

// Only the index filter and the span check act here, so index 0 and index 7 come back although
// neither becomes an entry later. Dropped without a word are 1 and 15, a label ending in a word,
// one with another prefix despite its final 9, a clip with no label, and an index 9 with no name.
// Points are rounded to the millisecond: 1.0004 gives 1.0 and 2.0006 gives 2.001. Names lose their
// outer spaces.
TEST(LeerMarcas, LabelledClipsOfEverySequence) {
  prueba::Carpeta c;
  Clip sin_numero = marcado("B [cam_1]", 1.0, 2.0, 0);
  sin_numero.etiqueta_texto = "BE.Prefs.LabelColors.rojo";
  Clip otra_forma = marcado("B [cam_1]", 1.0, 2.0, 0);
  otra_forma.etiqueta_texto = "Violeta.9";
  Clip sin_label = marcado("B [cam_1]", 1.0, 2.0, 0);
  sin_label.etiqueta.reset();
  const std::vector<Secuencia> s = {
      {"Historial", {{marcado("A [cam_1]", 1.0004, 2.0006, 9)}}},
      {"Corte",
       {{marcado("A [cam_1]", 3.0, 4.0, 1), marcado("A [cam_1]", 3.0, 4.0, 15), sin_numero, otra_forma, sin_label,
         marcado("  Fusión  ", 1.0, 2.5, 0)},
        {marcado("C.MP4", 0.0, 7.25, 7), marcado("", 0.0, 1.0, 9)}}},
  };
  prproj_prueba::escribir(c / "p.prproj", s, {});
  const std::vector<Marca> esperado = {{"A [cam_1]", 9, 1.0, 2.001}, {"Fusión", 0, 1.0, 2.5}, {"C.MP4", 7, 0.0, 7.25}};
  EXPECT_EQ(tisbrande::leer_marcas(c / "p.prproj"), esperado);
}

// <c>/ev/Boda/Caldovia is the output folder; the user saved the project beside the footage.
class Importar : public ::testing::Test {
 protected:
  // The plan is dated after it is written, since writing would reset its time. Two analysed files
  // share the name C4362.MP4 in different folders; the one under /v/B is indexed last and takes
  // the name, which is why the tests expect that path.
  void SetUp() override {
    fs::create_directories(data());
    const Json fa = {{"/v/A/C4362.MP4", Json::object()}, {"/v/B/C4362.MP4", Json::object()}, {"/v/A/D001.mp4", Json::object()}};
    herramientas::escribir_json(data() / "footage_analysis.json", fa, herramientas::kFormaIndent2);
    herramientas::escribir_json(data() / "edit_plan.json", Json{{"timeline", Json::array()}}, herramientas::kFormaIndent2);
    prproj_prueba::fecha(data() / "edit_plan.json", T0);
  }
  fs::path data() const { return c_ / "ev" / "Boda" / "Caldovia"; }
  // Saves a one-sequence project `t` seconds after the plan; `t` must be above 0 for the search to
  // find it. Calls with the same `nombre` replace the earlier project, so a test can save twice
  // and still have a single candidate.
  fs::path guardar(const std::vector<Clip>& clips, double t, const std::string& nombre = "boda.prproj") {
    const fs::path p = c_ / "ev" / "Edicion" / nombre;
    prproj_prueba::escribir(p, {{"Corte", {clips}}}, {(c_ / "ev" / "Boda" / "C4362.MP4").string()}, T0 + t);
    return p;
  }
  // Runs the import with the console captured. The capture has to be closed on a throw as well,
  // because gtest allows one stdout capture at a time and the next call would abort the test
  // program.
  long long importar(std::string* salida = nullptr, const std::optional<fs::path>& p = std::nullopt) {
    testing::internal::CaptureStdout();
    long long n = -1;
    try {
      n = tisbrande::importar_marcas(data(), p);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    const std::string s = testing::internal::GetCapturedStdout();
    if (salida) *salida = s;
    return n;
  }
  prueba::Carpeta c_;
};

TEST_F(Importar, MarksAppendedToTheUsersFile) {
  std::ofstream(data() / "clip_labels.json")
      << R"({"source": "mías", "otra": 1, "labels": [{"order": 4, "video_file": "/v/A/C4362.MP4", "start": 12.34, "end": 20.0, "label": "bad", "extra": true}, {"video_file": "/x/y.mp4", "start": 1, "end": 2}]})";
  guardar({marcado("C4362 [cam_1]", 12.3, 20.0, 9), marcado("C4362 [cam_1]", 12.36, 20.0, 14), marcado("D001.MP4", 5.0, 9.5, 11),
           marcado("Fusión", 1.0, 2.5, 0), marcado("C4362 [cam_1]", 1.0, 2.0, 7), marcado("Z999 [cam_1]", 1.0, 2.0, 9),
           marcado("c4362", 12.36, 20.0, 9), marcado("A [cam_1]", 3.0, 4.0, 1), marcado("A [cam_1]", 3.0, 4.0, 15)},
          5);
  std::string salida;
  EXPECT_EQ(importar(&salida), 3);
  EXPECT_EQ(salida,
            "  [Marcas] Fusión 1.00-2.50: fusionar (instrucción de armado, no va al examen)\n"
            "  [Marcas] color 7 en C4362 [cam_1] — no sé qué significa, preguntale al usuario\n"
            "  [Marcas] 3 marca(s) de color nuevas → clip_labels.json (5 en total)\n");
  // Renders one added entry exactly as it stands in the file, indentation and key order included,
  // so the comparison below is on text and not on parsed values.
  const auto entrada = [](int orden, const std::string& v, const std::string& a, const std::string& b, const std::string& label,
                          int indice) {
    return "    {\n      \"order\": " + std::to_string(orden) + ",\n      \"video_file\": \"" + v + "\",\n      \"start\": " + a +
           ",\n      \"end\": " + b + ",\n      \"label\": \"" + label + "\",\n      \"ronda\": \"color\",\n      \"note\": \"marca de color " +
           std::to_string(indice) + " en el timeline de Premiere\"\n    }";
  };
  // The user's own content must survive the rewrite: unknown keys such as "otra" and "extra", the
  // order of keys, and number forms (1 stays 1, 20.0 stays 20.0). The entries with order 5 and 7
  // share file and span but differ in label; marks are compared with what the file held before the
  // run, not with each other, so both are kept.
  EXPECT_EQ(leer(data() / "clip_labels.json"),
            "{\n  \"source\": \"mías\",\n  \"otra\": 1,\n  \"labels\": [\n    {\n      \"order\": 4,\n      \"video_file\": \"/v/A/C4362.MP4\",\n"
            "      \"start\": 12.34,\n      \"end\": 20.0,\n      \"label\": \"bad\",\n      \"extra\": true\n    },\n"
            "    {\n      \"video_file\": \"/x/y.mp4\",\n      \"start\": 1,\n      \"end\": 2\n    },\n" +
                entrada(5, "/v/B/C4362.MP4", "12.36", "20.0", "too_short", 14) + ",\n" +
                entrada(6, "/v/A/D001.mp4", "5.0", "9.5", "trim_edges", 11) + ",\n" +
                entrada(7, "/v/B/C4362.MP4", "12.36", "20.0", "bad", 9) + "\n  ]\n}");

  // A second reading of the same project adds nothing and leaves the file as it was.
  const auto antes = fs::last_write_time(data() / "clip_labels.json");
  const std::string bytes = leer(data() / "clip_labels.json");
  // The three spans are now in the file, so nothing is added and no write happens, which the
  // unchanged time proves. The two notices come again because marks without an entry are not
  // remembered anywhere.
  EXPECT_EQ(importar(&salida), 0);
  EXPECT_EQ(salida,
            "  [Marcas] Fusión 1.00-2.50: fusionar (instrucción de armado, no va al examen)\n"
            "  [Marcas] color 7 en C4362 [cam_1] — no sé qué significa, preguntale al usuario\n");
  EXPECT_EQ(leer(data() / "clip_labels.json"), bytes);
  EXPECT_EQ(fs::last_write_time(data() / "clip_labels.json"), antes);
}

// Index 7 has no meaning and index 0 is an instruction, so neither creates the file. The second
// save replaces the first under the same name, and numbering in a fresh document starts at 1.
TEST_F(Importar, AFreshFileOnlyWhenThereAreMarks) {
  guardar({marcado("C4362 [cam_1]", 1.0, 2.0, 7), marcado("Fusión", 1.0, 2.5, 0)}, 5);
  EXPECT_EQ(importar(), 0);
  EXPECT_FALSE(fs::exists(data() / "clip_labels.json"));
  guardar({marcado("C4362 [cam_1]", 1.0, 2.0, 9)}, 6);
  EXPECT_EQ(importar(), 1);
  EXPECT_EQ(herramientas::leer_json(data() / "clip_labels.json")["source"], "marcas de color en Premiere");
  EXPECT_EQ(herramientas::leer_json(data() / "clip_labels.json")["labels"][0]["order"], 1);
}

TEST_F(Importar, NothingFoundOrNothingAnalysedReadsNothing) {
  const fs::path p = guardar({marcado("C4362 [cam_1]", 1.0, 2.0, 9)}, 0);  // saved no later than the plan
  EXPECT_EQ(importar(), 0);
  fs::remove(data() / "footage_analysis.json");
  prproj_prueba::gzip(p, "no es un proyecto");  // never opened without an analysis
  // The path is given outright, so the search plays no part: the 0 comes from the missing analysis
  // alone, before the marks file or the project is opened.
  EXPECT_EQ(importar(nullptr, p), 0);
  EXPECT_FALSE(fs::exists(data() / "clip_labels.json"));
}

TEST_F(Importar, AnUnreadableMarksFileIsNeverRewritten) {
  guardar({marcado("C4362 [cam_1]", 1.0, 2.0, 9)}, 5);
  // One case for each way to fail: not JSON, not an object, "labels" not an array, an entry
  // without its end, and a well-formed document holding a byte that is not UTF-8.
  const std::vector<std::string> casos = {"{roto", "[]", R"({"labels": {}})", R"({"labels": [{"video_file": "/a.mp4", "start": 1}]})",
                                          "{\"labels\": [], \"x\": \"\xff\"}"};
  for (const auto& texto : casos) {
    std::ofstream(data() / "clip_labels.json", std::ios::binary | std::ios::trunc) << texto;
    try {
      importar();
      ADD_FAILURE() << texto;
    } catch (const eventos::ErrorMotor& e) {
      EXPECT_EQ(e.codigo(), "proyecto_danado") << texto;
      EXPECT_EQ(e.datos(), (Json{{"archivo", "clip_labels.json"}})) << texto;
    }
    // Compared byte for byte: the document is checked before the project is read, so the valid
    // mark waiting there must not cause a write.
    EXPECT_EQ(leer(data() / "clip_labels.json"), texto);
  }
}

// A mark whose points are not a span (not a finite number, past the range of a double, absurd
// finite ticks, a start after its end) is refused alone: the project's good marks still reach
// clip_labels.json, which never holds Infinity, NaN or a span that ends before it starts.
TEST_F(Importar, AMarkWithBadPointsIsRefusedAndTheOthersKept) {
  const std::string antes = R"({"source": "mías", "labels": []})";
  // Raw tick texts for the bad clip; an empty one leaves that point at the seconds given to
  // `marcado`. In the last row the start is three times the end, so both numbers are valid and
  // only their order is wrong.
  const struct {
    std::string in, out;
  } casos[] = {{"", "inf"}, {"", "-inf"}, {"", "Infinity"}, {"", "nan"}, {"", "-NaN"}, {"", "1e999"},
               {"-9223372036854775808", ""}, {"", "100000000000000000000000000"}, {"100000000000000000000000000", ""},
               {"762048000000", "254016000000"}};
  for (const auto& k : casos) {
    SCOPED_TRACE(k.in + " " + k.out);
    // Reset in each round; otherwise the D001 mark of the round before would count as known and
    // the import would return 0 instead of 1.
    std::ofstream(data() / "clip_labels.json", std::ios::trunc) << antes;
    Clip malo = marcado("C4362 [cam_1]", 1.0, 2.0, 9);
    malo.in_ticks = k.in;
    malo.out_ticks = k.out;
    guardar({marcado("D001 [cam_1]", 5.0, 9.5, 11), malo}, 5);
    std::string salida;
    EXPECT_EQ(importar(&salida), 1);
    EXPECT_NE(salida.find("  [Marcas] C4362 [cam_1]: los puntos"), std::string::npos) << salida;
    const Json labels = herramientas::leer_json(data() / "clip_labels.json")["labels"];
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]["video_file"], "/v/A/D001.mp4");
    EXPECT_EQ(labels[0]["start"], 5.0);
    EXPECT_EQ(labels[0]["end"], 9.5);
  }
}

// A saved project whose text opens with a UTF-8 byte-order mark gives its marks.
TEST_F(Importar, AProjectWithAByteOrderMark) {
  const fs::path p = c_ / "ev" / "Edicion" / "boda.prproj";
  // Written through `gzip` and not `guardar`, so that the three bytes can go before the XML. The
  // time must then be set by hand, after the write, or the file would carry the current time.
  prproj_prueba::gzip(p, "\xEF\xBB\xBF" + prproj_prueba::xml({{"Corte", {{marcado("C4362 [cam_1]", 1.0, 2.0, 9)}}}},
                                                            {(c_ / "ev" / "Boda" / "C4362.MP4").string()}));
  prproj_prueba::fecha(p, T0 + 5);
  EXPECT_EQ(tisbrande::leer_marcas(p), (std::vector<Marca>{{"C4362 [cam_1]", 9, 1.0, 2.0}}));
  EXPECT_EQ(importar(), 1);
  EXPECT_EQ(herramientas::leer_json(data() / "clip_labels.json")["labels"][0]["video_file"], "/v/B/C4362.MP4");
}

TEST_F(Importar, TheProgram) {
  const fs::path p = guardar({marcado("C4362 [cam_1]", 1.0, 2.0, 9), marcado("C4362 [cam_1]", 1.0, 2.0, 7)}, 5);
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  // Without arguments the program ends with 0 and prints nothing.
  auto r = plataforma::ejecutar({TISBRANDE_PROGRAMA}, o);
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, "");
  r = plataforma::ejecutar({TISBRANDE_PROGRAMA, data().string()}, o);
  EXPECT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.salida,
            "  [Marcas] color 7 en C4362 [cam_1] — no sé qué significa, preguntale al usuario\n"
            "  [Marcas] 1 marca(s) de color nuevas → clip_labels.json (1 en total)\n");
  // The marks file left by the run above is valid, so the import gets as far as the project and
  // fails on its unclosed tag. The fourth argument is ignored.
  prproj_prueba::gzip(c_ / "roto.prproj", "<PremiereData><VideoClipTrackItem></PremiereData>");
  r = plataforma::ejecutar({TISBRANDE_PROGRAMA, data().string(), (c_ / "roto.prproj").string(), "sobra"}, o);
  EXPECT_NE(r.codigo, 0);
  EXPECT_NE(r.error.find("roto.prproj no es XML bien formado"), std::string::npos) << r.error;
  std::ofstream(data() / "clip_labels.json", std::ios::trunc) << "{roto";
  r = plataforma::ejecutar({TISBRANDE_PROGRAMA, data().string(), p.string()}, o);
  EXPECT_NE(r.codigo, 0);
  // An ErrorMotor is printed as its code followed by its data as JSON, on the error output, with a
  // non-zero exit code.
  EXPECT_EQ(r.error, "tisbrande: error: proyecto_danado {\"archivo\": \"clip_labels.json\"}\n");
}

// The program killed at any moment of writing a large marks file leaves it whole: the old
// document or the new one.
TEST_F(Importar, KilledWhileWritingLeavesTheFileWhole) {
  // Forty thousand entries make the write long enough for a kill to land inside it. Their starts
  // begin at 1000, clear of the spans from 0 to 55 that the rounds add, so no mark is taken for a
  // known one.
  Json doc = {{"source", "marcas de color en Premiere"}, {"labels", Json::array()}};
  for (int i = 0; i < 40000; ++i)
    doc["labels"].push_back({{"order", i + 1}, {"video_file", "/v/A/D001.mp4"}, {"start", 1000.0 + i}, {"end", 1000.5 + i}});
  herramientas::escribir_json(data() / "clip_labels.json", doc, herramientas::kFormaIndent2Utf8);
  std::size_t previos = 40000;
  for (int k = 0; k < 6; ++k) {
    // A new project with a new span in each round, passed by path: a completed run adds exactly
    // one entry, whatever happened to the rounds before.
    const fs::path p = guardar({marcado("D001 [cam_1]", 10.0 * k, 10.0 * k + 5, 9)}, 5 + k, "p" + std::to_string(k) + ".prproj");
    plataforma::OpcionesProceso o;
    o.capturar_salida = false;
    auto hijo = plataforma::Proceso::lanzar({TISBRANDE_PROGRAMA, data().string(), p.string()}, o);
    // Waits of 20 to 145 ms, in steps of 25, spread the kill over different moments of the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 25 * k));
    hijo.matar();
    // A half-written document would fail to parse here. Both counts are accepted because the kill
    // may come before or after the new file takes its place, and the next round starts from
    // whichever was found.
    const std::size_t n = herramientas::leer_json(data() / "clip_labels.json")["labels"].size();
    EXPECT_TRUE(n == previos || n == previos + 1) << k << ": " << n;
    previos = n;
  }
}

}  // namespace
