/*
 * Exercises the links file that a folder holds, through two calls: enlaces::poner, which merges
 * new entries, drops the named clips and writes, and enlaces::leer, which reads. Each test works
 * in its own Carpeta and fills it with poner or with raw text. It then compares what the calls
 * return with the bytes or the raw JSON on disk. The two calls treat bad content differently: leer
 * leaves it out or returns an empty array, while poner keeps unreadable entries and throws when
 * the file as a whole can't be understood.
 */
#include "enlaces/archivo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "eventos/error_motor.h"
#include "prueba/carpeta.h"

namespace {

using herramientas::Json;

// Binary mode keeps line endings as they are, so comparisons are byte for byte. A file that can't
// be opened gives an empty string, not an error.
std::string texto(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The .7 makes rounding visible: stamps must come out as 1700000001, where truncation would give
// 1700000000.
const enlaces::Reloj kReloj = [] { return 1700000000.7; };

TEST(Archivo, EscribeElTextoExactoConRutasAcentuadasYVersionPrimero) {
  prueba::Carpeta d;
  const Json r = enlaces::poner(d.ruta(),
                                Json::parse(R"([{"clip": "/fotos/cámara Ñ/clip1.mp4", "audio": "/audio/zoom.wav",
                                                 "pos_s": 12.5, "modo": "auto", "dur_s": 300.0, "otra": 1}])"),
                                {}, kReloj);
  // The key order is fixed and doesn't follow the input, which had dur_s before the stamp. The
  // unknown key "otra" is dropped, accented letters stay unescaped, and no newline ends the file.
  const std::string esperado =
      "{\n"
      " \"version\": 1,\n"
      " \"enlaces\": [\n"
      "  {\n"
      "   \"clip\": \"/fotos/cámara Ñ/clip1.mp4\",\n"
      "   \"audio\": \"/audio/zoom.wav\",\n"
      "   \"pos_s\": 12.5,\n"
      "   \"por\": \"usuario\",\n"
      "   \"modo\": \"auto\",\n"
      "   \"ts\": 1700000001,\n"
      "   \"dur_s\": 300.0\n"
      "  }\n"
      " ]\n"
      "}";
  EXPECT_EQ(texto(d / enlaces::ARCHIVO), esperado);
  EXPECT_EQ(r, enlaces::leer(d.ruta()));
}

TEST(Archivo, NormalizaCadaEntradaNueva) {
  prueba::Carpeta d;
  const Json r = enlaces::poner(d.ruta(), Json::parse(R"([
    {"clip": "a", "audio": "x", "pos_s": 1.23456789, "por": "otro", "ts": 0, "dur_s": "60"},
    {"clip": "b", "audio": "x", "pos_s": " -12.5 ", "modo": "a mano", "ts": 1600000000},
    {"clip": "c", "audio": "x", "pos_s": 3, "dur_s": 0.0}
  ])"),
                                {}, kReloj);
  ASSERT_EQ(r.size(), 3u);
  // 1.23456789 is rounded to six decimals, the caller's "por" is overwritten, a ts of 0 is
  // replaced by the clock, and a dur_s given as text is left out.
  EXPECT_EQ(r[0], Json::parse(R"({"clip": "a", "audio": "x", "pos_s": 1.234568, "por": "usuario", "modo": "auto",
                                   "ts": 1700000001})"));
  // Numeric text is accepted in a new entry, even with spaces around it, and is stored as a
  // number.
  EXPECT_EQ(r[1]["pos_s"], -12.5);
  EXPECT_EQ(r[1]["modo"], "a mano");
  EXPECT_EQ(r[1]["ts"], 1600000000);
  EXPECT_EQ(r[2]["ts"], 1700000001);
  // A zero duration is a real value and is kept, unlike a zero ts.
  EXPECT_EQ(r[2]["dur_s"], 0.0);
  EXPECT_EQ(r[2]["pos_s"].get<double>(), 3.0);
}

TEST(Archivo, UnaEntradaNuevaReemplazaYVaAlFinalYQuitarBorra) {
  prueba::Carpeta d;
  enlaces::poner(d.ruta(), Json::parse(R"([{"clip": "a", "audio": "x", "pos_s": 1},
                                           {"clip": "b", "audio": "x", "pos_s": 2},
                                           {"clip": "c", "audio": "x", "pos_s": 3}])"),
                 {}, kReloj);
  // Two entries for one clip in one call: one entry, with the later values.
  Json r = enlaces::poner(d.ruta(), Json::parse(R"([{"clip": "a", "audio": "y", "pos_s": 10},
                                                    {"clip": "d", "audio": "y", "pos_s": 4},
                                                    {"clip": "a", "audio": "z", "pos_s": 11}])"),
                          {}, kReloj);
  std::vector<std::string> orden;
  for (const Json& e : r) orden.push_back(e["clip"].get<std::string>() + e["audio"].get<std::string>());
  // The old "a" leaves its place at the front, so b and c move up. The new entries follow in order
  // of first appearance: "a" comes before "d" although its final values came last in the call.
  EXPECT_EQ(orden, (std::vector<std::string>{"bx", "cx", "az", "dy"}));
  EXPECT_EQ(r, enlaces::leer(d.ruta()));

  // Removing a clip that has no entry is not an error, and the order of the others doesn't change.
  r = enlaces::poner(d.ruta(), Json::array(), {"c", "sin enlace"}, kReloj);
  orden.clear();
  for (const Json& e : r) orden.push_back(e["clip"].get<std::string>());
  EXPECT_EQ(orden, (std::vector<std::string>{"b", "a", "d"}));
  EXPECT_EQ(enlaces::leer(d.ruta()), r);
}

TEST(Archivo, LasEntradasInvalidasNoSeLeenPeroSeConservan) {
  prueba::Carpeta d;
  // Stored entries are judged more strictly than new ones: "12.5" as text is not read here, though
  // poner would convert it. A missing modo, an empty clip name and a repeated clip are all
  // readable.
  d.escribir(enlaces::ARCHIVO, R"({"version": 1, "enlaces": [
    {"clip": "bien", "audio": "x", "pos_s": 1.5, "modo": "a mano", "extra": [1]},
    {"clip": "booleano", "audio": "x", "pos_s": true},
    {"clip": "texto", "audio": "x", "pos_s": "12.5"},
    {"clip": "nan", "audio": "x", "pos_s": NaN},
    {"clip": "infinito", "audio": "x", "pos_s": -Infinity},
    {"clip": "manual", "audio": "x", "pos_s": 2, "modo": "manual"},
    {"clip": "sin_modo", "audio": "x", "pos_s": 3},
    {"clip": "", "audio": "x", "pos_s": 4},
    {"clip": 7, "audio": "x", "pos_s": 5},
    {"audio": "x", "pos_s": 6},
    "no es un objeto",
    {"clip": "bien", "audio": "y", "pos_s": 8}
  ]})");
  const Json leidos = enlaces::leer(d.ruta());
  std::vector<std::string> clips;
  for (const Json& e : leidos) clips.push_back(e["clip"].get<std::string>());
  EXPECT_EQ(clips, (std::vector<std::string>{"bien", "sin_modo", "", "bien"}));
  // Reading adds no default modo and keeps extra keys; only new entries are normalized.
  EXPECT_FALSE(leidos[1].contains("modo"));
  EXPECT_EQ(leidos[0]["extra"], Json::array({1}));

  // A write keeps what it cannot read, except the entries of the clips it replaces or removes.
  const Json r = enlaces::poner(d.ruta(), Json::parse(R"([{"clip": "bien", "audio": "z", "pos_s": 9}])"),
                                {"nan"}, kReloj);
  const Json crudo = herramientas::leer_json(d / enlaces::ARCHIVO)["enlaces"];
  EXPECT_EQ(crudo, r);
  // Twelve stored entries, less both "bien" and the one "nan", leave nine; the new entry makes
  // ten. poner returns this whole list, including what leer would skip.
  ASSERT_EQ(crudo.size(), 10u);
  EXPECT_EQ(crudo[0]["clip"], "booleano");
  EXPECT_EQ(crudo[0]["pos_s"], true);
  EXPECT_EQ(crudo[1]["pos_s"], "12.5");
  EXPECT_EQ(crudo[2]["clip"], "infinito");
  EXPECT_TRUE(std::isinf(crudo[2]["pos_s"].get<double>()));
  EXPECT_EQ(crudo[8], "no es un objeto");
  EXPECT_EQ(crudo[9]["audio"], "z");
}

TEST(Archivo, UnaEntradaMalaFallaAntesDeEscribir) {
  prueba::Carpeta d;
  enlaces::poner(d.ruta(), Json::parse(R"([{"clip": "a", "audio": "x", "pos_s": 1}])"), {}, kReloj);
  const std::string antes = texto(d / enlaces::ARCHIVO);
  // In the first case a good entry precedes the bad one, so writing entries as they are checked
  // would already have changed the file.
  for (const char* malas : {R"([{"clip": "b", "audio": "x", "pos_s": 2}, {"clip": "c", "audio": "x"}])",
                            R"([{"audio": "x", "pos_s": 2}])", R"([{"clip": "c", "pos_s": 2}])",
                            R"([{"clip": "c", "audio": "x", "pos_s": "doce"}])",
                            R"([{"clip": "c", "audio": "x", "pos_s": "12.5s"}])",
                            R"([{"clip": "c", "audio": "x", "pos_s": null}])",
                            R"([{"clip": "c", "audio": "x", "pos_s": true}])",
                            R"([{"clip": "c", "audio": "x", "pos_s": NaN}])", R"(["c"])"}) {
    SCOPED_TRACE(malas);
    // The call also asks to remove "a", which must survive: a failed call applies neither
    // additions nor removals.
    EXPECT_THROW(enlaces::poner(d.ruta(), herramientas::cargar(malas), {"a"}, kReloj), std::invalid_argument);
    EXPECT_EQ(texto(d / enlaces::ARCHIVO), antes);
  }
}

TEST(Archivo, UnArchivoIlegibleNoSeReescribe) {
  // In order: another version, no version, a missing final brace, a list that is an object, a
  // top-level array, an empty file and a byte that is not valid UTF-8.
  for (const char* contenido : {R"({"version": 2, "enlaces": [{"clip": "a", "audio": "x", "pos_s": 1}]})",
                                R"({"enlaces": [{"clip": "a", "audio": "x", "pos_s": 1}]})",
                                R"({"version": 1, "enlaces": [{"clip": "a", "audio": "x", "pos_s": 1})",
                                R"({"version": 1, "enlaces": {"a": 1}})", R"([1, 2])", "",
                                "{\"version\": 1, \"enlaces\": [{\"clip\": \"\xff\", \"audio\": \"x\", \"pos_s\": 1}]}"}) {
    SCOPED_TRACE(contenido);
    prueba::Carpeta d;
    d.escribir(enlaces::ARCHIVO, contenido);
    EXPECT_EQ(enlaces::leer(d.ruta()), Json::array());
    try {
      enlaces::poner(d.ruta(), Json::parse(R"([{"clip": "b", "audio": "x", "pos_s": 2}])"), {}, kReloj);
      ADD_FAILURE() << "poner escribió sobre un archivo ilegible";
    } catch (const eventos::ErrorMotor& e) {
      EXPECT_EQ(e.codigo(), "enlaces_ilegibles");
      EXPECT_EQ(e.datos()["archivo"], (d / enlaces::ARCHIVO).string());
    }
    EXPECT_EQ(texto(d / enlaces::ARCHIVO), contenido);
  }
}

TEST(Archivo, SinArchivoYConListaVacia) {
  prueba::Carpeta d;
  EXPECT_EQ(enlaces::leer(d.ruta()), Json::array());
  // A null list counts as empty, not as unreadable, so the write below goes ahead and turns it
  // into [].
  d.escribir(enlaces::ARCHIVO, R"({"version": 1, "enlaces": null})");
  EXPECT_EQ(enlaces::leer(d.ruta()), Json::array());
  const Json r = enlaces::poner(d.ruta(), Json::array(), {"a"}, kReloj);
  EXPECT_EQ(r, Json::array());
  EXPECT_EQ(texto(d / enlaces::ARCHIVO), "{\n \"version\": 1,\n \"enlaces\": []\n}");
}

TEST(Archivo, EscriturasSimultaneasNoPierdenEnlaces) {
  prueba::Carpeta d;
  constexpr int kHilos = 6, kCada = 8;
  std::vector<std::thread> hilos;
  // h is captured by value because the loop changes it while earlier threads are still running.
  for (int h = 0; h < kHilos; ++h)
    hilos.emplace_back([&, h] {
      for (int i = 0; i < kCada; ++i) {
        // Every name is unique, so no entry can replace another and all 6 × 8 = 48 must remain. A
        // lower count means one write overwrote another thread's result.
        Json e = {{"clip", "c" + std::to_string(h) + "_" + std::to_string(i)}, {"audio", "x"}, {"pos_s", i}};
        enlaces::poner(d.ruta(), Json::array({e}), {}, kReloj);
      }
    });
  for (auto& t : hilos) t.join();
  EXPECT_EQ(enlaces::leer(d.ruta()).size(), static_cast<std::size_t>(kHilos * kCada));
}

}  // namespace
