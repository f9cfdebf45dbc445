/*
 * Checks how a project's declared languages are saved to and read from idiomas.json, using real
 * files. The fixture gives each test an empty folder, helpers that write or read the raw bytes,
 * and a replaceable table of the codes the recogniser knows. Tests either save and inspect the
 * text, or plant a text and see what the reader makes of it, so the two directions are also
 * checked apart from each other.
 */
#include "idiomas/archivo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include "prueba/carpeta.h"

namespace idiomas {
namespace {

namespace fs = std::filesystem;

class ArchivoIdiomas : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removed before it is created, so files left by an interrupted run cannot reach the test.
    carpeta_ = prueba::carpeta("idiomas_test");
    fs::remove_all(carpeta_);
    fs::create_directories(carpeta_);
  }
  void TearDown() override { fs::remove_all(carpeta_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next read. Binary mode keeps the bytes as given.
  void escribir(const std::string& texto) { std::ofstream(carpeta_ / "idiomas.json", std::ios::binary) << texto; }
  std::string leer_texto() {
    std::ifstream f(carpeta_ / "idiomas.json", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  fs::path carpeta_;
  // The recogniser's table the reads get: none known unless a test says.
  TablaWhisper tabla_ = [] { return std::vector<std::string>{}; };
};

// Pins the layout byte by byte: two-space indent, "idiomas" before "ui", an empty list as [] and
// no line feed at the end. The second save has to replace the first text completely.
TEST_F(ArchivoIdiomas, WritesTheExactTextAndReadsItBack) {
  guardar_idiomas_del_proyecto(carpeta_, {"he", "es"}, "es");
  EXPECT_EQ(leer_texto(), "{\n  \"idiomas\": [\n    \"he\",\n    \"es\"\n  ],\n  \"ui\": \"es\"\n}");
  EXPECT_EQ(leer_idiomas_del_proyecto(carpeta_, tabla_), (std::vector<std::string>{"he", "es"}));

  guardar_idiomas_del_proyecto(carpeta_, {}, "fr");
  EXPECT_EQ(leer_texto(), "{\n  \"idiomas\": [],\n  \"ui\": \"fr\"\n}");
  EXPECT_TRUE(leer_idiomas_del_proyecto(carpeta_, tabla_).empty());
}

TEST_F(ArchivoIdiomas, WritesNonAsciiAsItselfAndCreatesTheFolder) {
  const fs::path nueva = carpeta_ / "a" / "b";
  guardar_idiomas_del_proyecto(nueva, {"עב"}, "es");
  // Opened here because leer_texto looks only in the fixture's own folder.
  std::ifstream f(nueva / "idiomas.json", std::ios::binary);
  const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(texto.find("\"עב\""), std::string::npos);
}

// Every problem reads as nothing declared; a file that is there but cannot be read is named in
// the log with its fault, while a missing one is simply absent.
TEST_F(ArchivoIdiomas, AnythingWrongReadsAsNothingDeclared) {
  // Captures stderr around a single read, so that each case is compared with its own log text
  // alone.
  const auto leer_con_registro = [&](const fs::path& carpeta) {
    testing::internal::CaptureStderr();
    const auto r = leer_idiomas_del_proyecto(carpeta, tabla_);
    return std::make_pair(r, testing::internal::GetCapturedStderr());
  };
  for (const fs::path& sin : {carpeta_, carpeta_ / "no_existe"}) {
    const auto [r, registro] = leer_con_registro(sin);
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(registro, "");
  }
  const std::string ruta = (carpeta_ / "idiomas.json").string();
  // Covers an empty file, a wrong top-level type, wrong types under the key, cut-off JSON, a
  // missing key and bytes that are not UTF-8.
  for (const char* texto : {"", "[\"he\"]", "{\"idiomas\": null}", "{\"idiomas\": \"he\"}", "{\"idiomas\": 3}",
                            "{\"idiomas\": true}", "{\"idiomas\": {\"he\": 1}}", "{\"idiomas\": [\"he\"",
                            "{\"otra\": [\"he\"]}", "\xff\xfe"}) {
    escribir(texto);
    const auto [r, registro] = leer_con_registro(carpeta_);
    EXPECT_TRUE(r.empty()) << texto;
    // Only the start is compared, up to the bracket, since the fault named after it differs from
    // case to case.
    EXPECT_EQ(registro.rfind(ruta + " no se pudo leer (", 0), 0u) << registro;
  }
  // A folder in the file's place: its fault is the read's.
  fs::remove(carpeta_ / "idiomas.json");
  fs::create_directories(carpeta_ / "idiomas.json");
  const auto [r, registro] = leer_con_registro(carpeta_);
  EXPECT_TRUE(r.empty());
  EXPECT_NE(registro.find("no es un archivo regular"), std::string::npos) << registro;
}

TEST_F(ArchivoIdiomas, KeepsOnlyKnownCodesInFileOrderWithRepeats) {
  // With an empty table only the two exact "he" survive: "HE" and " es" show that case and blanks
  // are not forgiven, and "fa" is not a catalogue code.
  escribir("{\"idiomas\": [\"HE\", \"xq\", 3, \"he\", \"he\", \" es\", null, \"fa\"], \"ui\": \"es\"}");
  EXPECT_EQ(leer_idiomas_del_proyecto(carpeta_, tabla_), (std::vector<std::string>{"he", "he"}));

  // Now "fa" is accepted through the table, and it comes last because the file's order counts, not
  // the table's.
  tabla_ = [] { return std::vector<std::string>{"en", "fa", "he"}; };
  EXPECT_EQ(leer_idiomas_del_proyecto(carpeta_, tabla_), (std::vector<std::string>{"he", "he", "fa"}));

  // A table that throws must behave like an empty one: catalogue codes are still kept, and the
  // exception does not reach the caller.
  tabla_ = []() -> std::vector<std::string> { throw std::runtime_error("no model"); };
  EXPECT_EQ(leer_idiomas_del_proyecto(carpeta_, tabla_), (std::vector<std::string>{"he", "he"}));
  EXPECT_FALSE(_whisper_conoce("fa", tabla_));
}

TEST_F(ArchivoIdiomas, AFailedWriteKeepsThePreviousFile) {
  guardar_idiomas_del_proyecto(carpeta_, {"he"}, "es");
  // A folder where the writer's temporary would go makes the write fail.
  fs::create_directories(carpeta_ / "idiomas.json.tmp" / "x");
  // The inner folder "x" keeps the obstacle from being empty, so it can't be removed as an empty
  // folder either. The read that follows must still find the earlier list.
  EXPECT_ANY_THROW(guardar_idiomas_del_proyecto(carpeta_, {"es"}, "es"));
  EXPECT_EQ(leer_idiomas_del_proyecto(carpeta_, tabla_), (std::vector<std::string>{"he"}));
}

}  // namespace
}  // namespace idiomas
