/*
 * Checks the transcript record end to end and its text and number helpers on their own. The
 * fixture tests write project files into an empty folder, call generar and compare the resulting
 * JSON, from a full project down to missing, truncated or misshapen files. The sample transcripts
 * and recorder file are shared by several tests, so a change to either also changes the expected
 * record and the counts asserted elsewhere.
 */
#include "dicho/dicho.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Gives each test an empty folder of its own, removing whatever was there before and deleting it
// afterwards.
class Proyecto : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = prueba::carpeta("dicho");
    fs::remove_all(carpeta_);
    fs::create_directories(carpeta_);
  }
  void TearDown() override { fs::remove_all(carpeta_); }
  void escribir(const std::string& nombre, const std::string& texto) {
    // Binary mode writes the bytes unchanged, including invalid UTF-8. The temporary stream closes
    // at the end of the statement, so the file is complete before generar reads it.
    std::ofstream(carpeta_ / nombre, std::ios::binary) << texto;
  }
  fs::path carpeta_;
};

// Two videos with text, one with blank text only; four recorder files of which two are listed.
const char* kTranscripts = R"({
  "/cams/A/C0001.MP4": {"language": "es", "segments": [
     {"start": 10.0, "end": 25.0, "text": " abcdefghijklmnopqrstuvwxyz1234 ", "avg_logprob": -0.2, "no_speech_prob": 0.1},
     {"start": 30.0, "end": 31.0, "text": "   "},
     {"start": 40, "end": 12.34567, "text": "dudosa por silencio", "no_speech_prob": 0.7},
     {"start": "41.5", "end": 43.0, "text": "dudosa por logprob", "avg_logprob": -1.2},
     {"start": 44.0, "end": 45.0, "text": "sin puntajes", "avg_logprob": null}]},
  "/cams/B/C0002.MP4": {"language": "en", "segments": [{"start": 0, "end": 1, "text": " "}]},
  "D:\\cams\\C\\C0003.MP4": {"language": null, "segments": [{"start": 1.0005, "end": 2.0625, "text": "hola"}]},
  "/cams/D/C0004.MP4": {}
})";

// The first recorder has five pieces but three clarity entries, so both ways of finding a phrase's
// end are used. The next three are left out: not voice, a duplicate, and blank text only. The last
// has no clarity list and is not anchored.
const char* kVelandra = R"({
  "version": 3,
  "archivos": {
    "/mics/ZOOM0001.WAV": {
      "clase": "voz", "idioma": "es",
      "segmentos": [[100.0, " uno "], [110.0, "dos"], [130.0, ""], [150.0, "tres"], [200.0, "cuatro"]],
      "claridad": [[100.0, 104.0, -0.3], [110.0, 140.0, -1.5], [130.0, 131.0, null]],
      "sincronia": {"epoch": null, "por_clip": {"C0001": {"ok": true, "pos_s": 12.5},
                                                  "C0002": {"ok": false, "pos_s": 3.0},
                                                  "C0003": {"ok": true, "pos_s": null}}},
      "anclaje": {"epoch": 1700000000.5, "estado": "anclado"}},
    "/mics/ZOOM0002.WAV": {"clase": "musica", "segmentos": [[0.0, "la la"]]},
    "/mics/ZOOM0003.WAV": {"clase": "voz", "duplicado_de": "/mics/ZOOM0001.WAV", "segmentos": [[0.0, "uno"]]},
    "/mics/ZOOM0004.WAV": {"clase": "voz", "segmentos": [[0.0, " "], [1.0, ""]]},
    "C:\\mics\\TASCAM.WAV": {"clase": "voz", "idioma": "en", "segmentos": [[5.0, "hi"]],
      "sincronia": {"epoch": 1700000100}, "anclaje": {"estado": "libre", "epoch": 1}}
  }
})";

// Worked times: the 30-letter text expects 5 s, so its 15 s segment starts at 20 instead of 10.
// "dos" expects 2.3 s and moves from 110 to 137.7. "tres" ends where "cuatro" starts, and
// "cuatro", the last, gets 2.6 s. The first microphone's epoch comes from "anclaje" because
// "sincronia" holds null; the second has both, and the one in "sincronia" is used.
const char* kEsperado = R"({
  "version": 1, "camaras": "si", "videos_con_texto": 2, "videos_transcritos": 4,
  "fuentes": [
    {"k": "cam", "ruta": "/cams/A/C0001.MP4", "n": "C0001.MP4", "idioma": "es"},
    {"k": "cam", "ruta": "D:\\cams\\C\\C0003.MP4", "n": "C0003.MP4", "idioma": null},
    {"k": "mic", "ruta": "/mics/ZOOM0001.WAV", "n": "ZOOM0001.WAV", "idioma": "es",
     "clips": [["C0001", 12.5]], "epoch": 1700000000.5, "ubicado": true},
    {"k": "mic", "ruta": "C:\\mics\\TASCAM.WAV", "n": "TASCAM.WAV", "idioma": "en",
     "clips": [], "epoch": 1700000100, "ubicado": false}
  ],
  "frases": [
    [0, 20.0, 25.0, "abcdefghijklmnopqrstuvwxyz1234", false],
    [0, 40.0, 12.346, "dudosa por silencio", true],
    [0, 41.5, 43.0, "dudosa por logprob", true],
    [0, 44.0, 45.0, "sin puntajes", false],
    [1, 1.0, 2.062, "hola", false],
    [2, 100.0, 104.0, "uno", false],
    [2, 137.7, 140.0, "dos", true],
    [2, 150.0, 200.0, "tres", false],
    [2, 200.0, 202.6, "cuatro", false],
    [3, 5.0, 7.2, "hi", false]
  ]
})";

// With no files at all the record is still whole and has no "incompleto", since a missing file is
// not a failed read.
TEST_F(Proyecto, CarpetaVaciaDaElRegistroMinimo) {
  const Json esperado = herramientas::cargar(
      R"({"version": 1, "camaras": "no", "videos_con_texto": 0, "videos_transcritos": 0, "fuentes": [], "frases": []})");
  const Json r = dicho::generar(carpeta_);
  EXPECT_EQ(r, esperado);
  EXPECT_EQ(herramientas::volcar(r), herramientas::volcar(esperado));  // key order too
}

TEST_F(Proyecto, ListaCamarasYMicrofonosEnOrden) {
  escribir("proyecto.json", R"({"nombre": "boda", "transcribir": true})");
  escribir("transcripts.json", kTranscripts);
  escribir("velandra.json", kVelandra);
  const Json r = dicho::generar(carpeta_);
  const Json esperado = herramientas::cargar(kEsperado);
  // Comparing the whole record also fixes the order: cameras before microphones, each phrase
  // pointing at its source's index.
  EXPECT_EQ(r, esperado) << herramientas::volcar(r, herramientas::kFormaIndent2);
  // Keys in the documented order, no "incompleto" when every file read well.
  std::vector<std::string> claves;
  for (const auto& [k, v] : r.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"version", "camaras", "videos_con_texto", "videos_transcritos",
                                               "fuentes", "frases"}));
  // Times are floats even when the file held integers.
  EXPECT_TRUE(r["frases"][1][1].is_number_float());
}

TEST_F(Proyecto, TranscriptsCortadoMarcaIncompletoYConservaLoDemas) {
  const std::string entero = kTranscripts;
  // Half of the text is no longer valid JSON, as when a file is read while being written.
  escribir("transcripts.json", entero.substr(0, entero.size() / 2));
  escribir("velandra.json", kVelandra);
  const Json r = dicho::generar(carpeta_);
  // Still "si" because this depends on the file existing, not on it being readable.
  EXPECT_EQ(r["camaras"], "si");
  EXPECT_EQ(r["videos_transcritos"], 0);
  EXPECT_EQ(r["videos_con_texto"], 0);
  ASSERT_EQ(r["fuentes"].size(), 2u);
  EXPECT_EQ(r["fuentes"][0]["k"], "mic");
  EXPECT_EQ(r["frases"][0][0], 0);  // the first microphone now has index 0
  // The mark must be the last key, after the phrases.
  EXPECT_EQ(std::prev(r.end()).key(), "incompleto");
  EXPECT_EQ(r["incompleto"], true);
}

TEST_F(Proyecto, ArchivosIlegiblesMarcanIncompleto) {
  struct Caso {
    const char* archivo;
    std::string texto;
  };
  // One file per failure: JSON cut mid-word, well-formed JSON holding bytes that are not UTF-8,
  // and an empty file.
  const Caso casos[] = {
      {"proyecto.json", "{\"transcribir\": tr"},
      {"velandra.json", "{\"version\": 3, \"archivos\": {\"a\": {\"clase\": \"voz\", \"segmentos\": [[0, \"\xff\xfe\"]]}}}"},
      {"transcripts.json", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.archivo);
    // Starting again from an empty folder leaves the current bad file as the only possible cause
    // of the mark.
    fs::remove_all(carpeta_);
    fs::create_directories(carpeta_);
    escribir(c.archivo, c.texto);
    const Json r = dicho::generar(carpeta_);
    EXPECT_EQ(r.value("incompleto", false), true);
    EXPECT_TRUE(r["fuentes"].empty());
  }
}

TEST_F(Proyecto, VersionDeVelandraNoLeidaNoListaMicrofonosNiMarcaIncompleto) {
  std::string v = kVelandra;
  // Twelve is the length of the replaced text, from the opening quote to the digit, so only the
  // version changes.
  v.replace(v.find("\"version\": 3"), 12, "\"version\": 1");
  escribir("velandra.json", v);
  const Json r = dicho::generar(carpeta_);
  EXPECT_TRUE(r["fuentes"].empty());
  EXPECT_FALSE(r.contains("incompleto"));
}

TEST_F(Proyecto, SinTranscribirCamarasDiceNo) {
  escribir("proyecto.json", R"({"transcribir": false})");
  escribir("transcripts.json", kTranscripts);
  const Json r = dicho::generar(carpeta_);
  EXPECT_EQ(r["camaras"], "no");
  // The setting changes the "camaras" answer but does not filter the transcripts already on disk.
  EXPECT_EQ(r["videos_con_texto"], 2);  // what is there is still listed
}

// Valid JSON of the wrong shape must throw instead of marking the record incomplete: a segment
// without an end, an end that is not a number, and a manifest that is a list.
TEST_F(Proyecto, FormaEquivocadaDentroDeUnRegistroEsUnError) {
  escribir("transcripts.json", R"({"a.mp4": {"segments": [{"start": 1.0, "text": "sin fin"}]}})");
  EXPECT_THROW(dicho::generar(carpeta_), dicho::ErrorForma);
  escribir("transcripts.json", R"({"a.mp4": {"segments": [{"start": 1.0, "end": "x", "text": "t"}]}})");
  EXPECT_THROW(dicho::generar(carpeta_), dicho::ErrorForma);
  // Removed first because its bad segment would throw too and hide whether the manifest check
  // works.
  fs::remove(carpeta_ / "transcripts.json");
  escribir("proyecto.json", "[1, 2]");
  EXPECT_THROW(dicho::generar(carpeta_), dicho::ErrorForma);
}

TEST_F(Proyecto, LeerDistingueAusenteDeIlegible) {
  auto [nada, ok] = dicho::leer(carpeta_ / "no-existe.json");
  EXPECT_TRUE(nada.is_null());
  EXPECT_TRUE(ok);
  // A directory exists but cannot be read as a file, so it must not pass for a missing one.
  fs::create_directories(carpeta_ / "carpeta.json");
  EXPECT_FALSE(dicho::leer(carpeta_ / "carpeta.json").second);
  // NaN is not standard JSON, yet the loader accepts it and the value arrives as a float.
  escribir("nan.json", "{\"x\": NaN}");
  auto [v, ok2] = dicho::leer(carpeta_ / "nan.json");
  EXPECT_TRUE(ok2);
  EXPECT_TRUE(std::isnan(v["x"].get<double>()));
  // Root can read a file whatever its mode, so the permission case would fail when run as root.
  if (::geteuid() != 0) {
    escribir("cerrado.json", "{}");
    ::chmod((carpeta_ / "cerrado.json").c_str(), 0);
    EXPECT_FALSE(dicho::leer(carpeta_ / "cerrado.json").second);
  }
}

TEST(Ayudantes, Redondeo) {
  struct Caso {
    Json x;
    double esperado;
  };
  // 2.0625 is exact in binary, a true tie, and goes to the even digit: 2.062. Text and integers
  // are accepted as well and come back as doubles.
  const Caso casos[] = {{12.34567, 12.346}, {2.0625, 2.062}, {2.0635, 2.063} /* 2.0635 is below the half */,
                        {-1.0005, -1.0}, {"7.25", 7.25}, {3, 3.0}, {0.0004999, 0.0}};
  for (const auto& c : casos) EXPECT_EQ(dicho::r(c.x), c.esperado) << c.x;
  EXPECT_THROW(dicho::r(Json()), dicho::ErrorForma);
  EXPECT_THROW(dicho::r("doce"), dicho::ErrorForma);
}

TEST(Ayudantes, NombreInicioYRecorte) {
  EXPECT_EQ(dicho::nombre("C:\\Users\\ana\\C0001.MP4"), "C0001.MP4");
  EXPECT_EQ(dicho::nombre("/Volumes/SD/C0001.MP4"), "C0001.MP4");
  // Both separators count in the same path, whichever comes last.
  EXPECT_EQ(dicho::nombre("a/b\\c"), "c");
  EXPECT_EQ(dicho::nombre("suelto"), "suelto");
  // Characters are counted, not bytes: 10 accented letters are 1 s of speech.
  EXPECT_DOUBLE_EQ(dicho::esperada("áéíóúáéíóú"), 3.0);
  EXPECT_DOUBLE_EQ(dicho::inicio(0.0, 6.0, "áéíóúáéíóú"), 0.0);   // 6 s is exactly 2 x 3 s: kept
  // 6.5 s is more than twice the expected 3 s, so the start becomes 6.5 - 3 = 3.5.
  EXPECT_DOUBLE_EQ(dicho::inicio(0.0, 6.5, "áéíóúáéíóú"), 3.5);
  // Mixes one-, two- and three-byte blanks at the ends; the space between the words must stay.
  EXPECT_EQ(dicho::recortar("\u3000\u00a0 hola mundo\t\n\u2003"), "hola mundo");
  // The last letter takes two bytes, so trimming from the end must step back to its first byte and
  // keep both.
  EXPECT_EQ(dicho::recortar(" \u00e1 "), "\u00e1");
  EXPECT_EQ(dicho::recortar("   "), "");
}

}  // namespace
