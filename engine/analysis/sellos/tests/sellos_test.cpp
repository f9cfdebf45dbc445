/*
 * Checks the stamp functions against real files: canonical text and hashes, growth of sellos.json,
 * damaged files, concurrent updates, row stamps and the version lookup. Tests that touch the disk
 * start from an emptied folder, call the functions and then compare what was returned with what
 * the file holds. The environment and the log sink belong to the whole process, so the fixture
 * resets both before a test and releases the sink after it. The hash 9290e051d78b of kPersonas is
 * pinned as a literal and shared by several tests, so a change of the recipe format shows up in
 * all of them.
 */
#include "sellos/sellos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/registro.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Emptied before use and not afterwards: a sellos.json left by an earlier run would change the
// counts, while the files of a failed test stay there to be looked at.
fs::path carpeta(const std::string& nombre) {
  const fs::path d = prueba::carpeta("sellos") / nombre;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the content is on disk before the
// next read. Binary mode keeps bytes such as \xff as given.
void escribir(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

class Sellos : public ::testing::Test {
 protected:
  // A base in the environment would enter each recipe and change the pinned hashes; the debug
  // variable would let repeated failures through to the log.
  void SetUp() override {
    ::unsetenv("QUELMORA_BASE");
    ::unsetenv("RUVO_DEBUG");
    // The failure lines reach the process's log sink; on standard error they read "<channel>: <line>".
    herramientas::fijar_registro_del_proceso(
        [this](const std::string& canal, herramientas::NivelRegistro, const std::string& l) {
          lineas_.push_back(canal + ": " + l);
        });
  }
  // The sink holds `this`, so it has to go before the fixture is destroyed.
  void TearDown() override { herramientas::fijar_registro_del_proceso({}); }
  std::vector<std::string> lineas_;
};

// The members are not in alphabetical order, which lets the tests tell the sorted canonical text
// from the insertion order kept in the file.
const Json kPersonas = {{"fuente", "vista640"}, {"umbral", 0.5}, {"modelo", "rf-detr-base"}, {"dispositivo", "cpu"}};

TEST_F(Sellos, TextoCanonicoYHashDelEjemplo) {
  const Json c = sellos::receta_completa(kPersonas);
  EXPECT_EQ(sellos::texto_canonico(c),
            R"({"analisis_v": 1, "base": "", "dispositivo": "cpu", "fuente": "vista640", "modelo": "rf-detr-base", "umbral": 0.5})");
  // Covers `analisis_v` too: raising ANALISIS_V means renewing this literal wherever it appears.
  EXPECT_EQ(sellos::hash_receta(c), "9290e051d78b");
  // Floats keep their point, integers do not; nested members are sorted too; non-ASCII escaped.
  EXPECT_EQ(sellos::texto_canonico(Json{{"u", 45.0}, {"v", 45}, {"w", 1e-05}, {"x", 1e16}, {"a", {{"z", "ñ/"}, {"b", Json::array({2, 1})}}}}),
            R"({"a": {"b": [2, 1], "z": "\u00f1/"}, "u": 45.0, "v": 45, "w": 1e-05, "x": 1e+16})");
  // The texts differ, "45.0" against "45", so a parameter that turns from integer to float gets a
  // new hash even though the number is equal.
  EXPECT_NE(sellos::hash_receta(sellos::receta_completa({{"umbral", 45.0}})),
            sellos::hash_receta(sellos::receta_completa({{"umbral", 45}})));
  EXPECT_EQ(sellos::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(Sellos, BaseDelEntornoYParametrosQueReemplazanLoComun) {
  const std::string sin_base = sellos::hash_receta(sellos::receta_completa(kPersonas));
  ::setenv("QUELMORA_BASE", "/opt/quelmora/motor-12/", 1);
  // Only the last folder of the path enters the recipe, trailing slash or not:
  // /opt/quelmora/motor-12/ gives motor-12.
  const Json c = sellos::receta_completa(kPersonas);
  EXPECT_EQ(c["base"], "motor-12");
  EXPECT_NE(sellos::hash_receta(c), sin_base);
  ::unsetenv("QUELMORA_BASE");
  // A parameter called `base` replaces the common value in its place, so it still comes second,
  // before `x`.
  const Json r = sellos::receta_completa({{"x", 1}, {"base", "otra"}});
  EXPECT_EQ(herramientas::volcar(r), R"({"analisis_v": 1, "base": "otra", "x": 1})");
  EXPECT_THROW(sellos::receta_completa(Json::array()), std::invalid_argument);
}

TEST_F(Sellos, RecetasExplicaCadaHashNuevoUnaVez) {
  const fs::path d = carpeta("recetas");
  // With no data there is nothing to explain, and not even an empty file is created.
  EXPECT_EQ(sellos::recetas(d, {}), Json::object());
  EXPECT_FALSE(fs::exists(d / "sellos.json"));

  const Json r1 = sellos::recetas(d, {{"personas", kPersonas}, {"idem", kPersonas}, {"audio", {{"sr", 16000}}}});
  EXPECT_EQ(r1["personas"], "9290e051d78b");
  EXPECT_EQ(r1["idem"], "9290e051d78b");
  const Json s = herramientas::leer_json(d / "sellos.json");
  // Three data but two recipes: the datum name is no part of the hash, so `personas` and `idem`
  // share one entry.
  ASSERT_EQ(s["recetas"].size(), 2u);
  EXPECT_EQ(s["recetas"]["9290e051d78b"]["dato"], "idem");  // the later datum of one hash
  // The explanation starts with the datum and keeps the order of the parameters; only the hashed
  // text is sorted.
  EXPECT_EQ(herramientas::volcar(s["recetas"]["9290e051d78b"]),
            R"({"dato": "idem", "analisis_v": 1, "base": "", "fuente": "vista640", "umbral": 0.5, "modelo": "rf-detr-base", "dispositivo": "cpu"})");

  // Unchanged recipes: same hashes, the file is not written again.
  const std::string antes = bytes(d / "sellos.json");
  struct stat a {};
  ::stat((d / "sellos.json").c_str(), &a);
  // The stored entry says `idem`, yet asking for `personas` does not rewrite it: a hash already
  // explained is left alone.
  EXPECT_EQ(sellos::recetas(d, {{"personas", kPersonas}}), (Json{{"personas", "9290e051d78b"}}));
  struct stat b {};
  ::stat((d / "sellos.json").c_str(), &b);
  // A file replaced by renaming a new one over it would have another inode, which equal bytes
  // alone would not reveal.
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(bytes(d / "sellos.json"), antes);

  // A changed parameter is added after the others; the old explanation stays; UTF-8 as itself.
  const Json r2 = sellos::recetas(d, {{"transcripcion", {{"idiomas", Json::array({"español"})}}}});
  const Json s2 = herramientas::leer_json(d / "sellos.json");
  ASSERT_EQ(s2["recetas"].size(), 3u);
  // The new hash is the last key, so entries stand in the order they were added and not sorted by
  // hash.
  EXPECT_EQ(std::prev(s2["recetas"].end()).key(), r2["transcripcion"]);
  EXPECT_NE(bytes(d / "sellos.json").find("\"español\""), std::string::npos);
  EXPECT_TRUE(lineas_.empty());
}

TEST_F(Sellos, UnArchivoRotoQuedaComoEstaYAvisaUnaVez) {
  struct Caso {
    const char* nombre;
    std::string contenido;
  };
  // Each content breaks one condition for changing the file: valid JSON, an object at the top,
  // `recetas` an object, `corridas` a list, valid UTF-8.
  const std::vector<Caso> casos = {
      {"json_invalido", "{\"recetas\": {"},
      {"no_objeto", "[1, 2]"},
      {"recetas_lista", "{\"recetas\": []}"},
      {"corridas_objeto", "{\"corridas\": {}}"},
      {"no_utf8", "{\"recetas\": {\"a\": \"\xff\"}}"},
  };
  bool primero = true;
  fs::path roto;
  for (const auto& c : casos) {
    const fs::path d = carpeta(c.nombre);
    if (roto.empty()) roto = d;
    escribir(d / "sellos.json", c.contenido);
    // The hashes depend on the parameters alone, so a row can be stamped even when its recipe
    // cannot be recorded.
    EXPECT_EQ(sellos::recetas(d, {{"personas", kPersonas}})["personas"], "9290e051d78b") << c.nombre;
    sellos::corrida(d, {"microfonos"});
    EXPECT_EQ(bytes(d / "sellos.json"), c.contenido) << c.nombre;
    if (primero) {
      // Two updates have failed by now, one from `recetas` and one from `corrida`, and only the
      // first left a line.
      EXPECT_EQ(lineas_.size(), 1u);
      if (!lineas_.empty()) {
        EXPECT_EQ(lineas_[0].rfind("sellos: ", 0), 0u);
      }
      primero = false;
    }
  }
  EXPECT_EQ(lineas_.size(), 1u);  // the later failures only with RUVO_DEBUG=1
  ::setenv("RUVO_DEBUG", "1", 1);
  // The variable is set after the first failure was logged and still takes effect, so the same
  // broken folder adds the second line.
  sellos::corrida(roto, {});
  ::unsetenv("RUVO_DEBUG");
  EXPECT_EQ(lineas_.size(), 2u);
}

TEST_F(Sellos, CorridasSeAgreganEnOrdenYOtrosMiembrosQuedan) {
  const fs::path d = carpeta("corridas");
  sellos::corrida(d, {"transcripcion", "discursos"});
  Json s = herramientas::leer_json(d / "sellos.json");
  // A run recorded in an empty folder creates `corridas` alone, without an empty `recetas`.
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s["corridas"].size(), 1u);
  const Json& r = s["corridas"][0];
  // Compares the keys as a list, because the order of the members is checked here and not just
  // their presence.
  EXPECT_EQ(herramientas::volcar(Json(std::vector<std::string>{"fin", "motor", "salteadas"})),
            herramientas::volcar([&] {
              Json k = Json::array();
              for (const auto& [n, _] : r.items()) k.push_back(n);
              return k;
            }()));
  // Date and time to the second take 10 + 1 + 8 characters; a fraction or a zone would make the
  // text longer.
  EXPECT_EQ(r["fin"].get<std::string>().size(), 19u);
  EXPECT_EQ(r["motor"], sellos::version_app());
  EXPECT_EQ(r["salteadas"], (Json{"transcripcion", "discursos"}));

  // Starts from a member the functions do not know and an earlier run with fewer members: both
  // must survive the append.
  escribir(d / "sellos.json", "{\n  \"otro\": 1,\n  \"corridas\": [\n    {\"fin\": \"x\"}\n  ]\n}");
  sellos::corrida(d, {});
  s = herramientas::leer_json(d / "sellos.json");
  EXPECT_EQ(s["otro"], 1);
  ASSERT_EQ(s["corridas"].size(), 2u);
  EXPECT_EQ(s["corridas"][0]["fin"], "x");
  EXPECT_EQ(s["corridas"][1]["salteadas"], Json::array());
  EXPECT_NE(bytes(d / "sellos.json").find("\"salteadas\": []"), std::string::npos);
}

// One thread appends runs while two add recipes to the same file. `hilo` and `i` make each recipe
// distinct, so 20 runs and 2 × 20 = 40 recipes must remain; an update that read before another's
// write and wrote after it would leave fewer.
TEST_F(Sellos, TresHilosNoPierdenNingunaActualizacion) {
  const fs::path d = carpeta("hilos");
  std::vector<std::thread> hilos;
  for (int h = 0; h < 3; ++h) {
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 20; ++i) {
        if (h == 0) sellos::corrida(d, {});
        else sellos::recetas(d, {{"dato", {{"hilo", h}, {"i", i}}}});
      }
    });
  }
  for (auto& t : hilos) t.join();
  const Json s = herramientas::leer_json(d / "sellos.json");
  EXPECT_EQ(s["corridas"].size(), 20u);
  EXPECT_EQ(s["recetas"].size(), 40u);
}

TEST_F(Sellos, FilaYTranscripcion) {
  const Json rs = {{"lectura", "aaaaaaaaaaaa"}, {"audio", "bbbbbbbbbbbb"}};
  EXPECT_EQ(herramientas::volcar(sellos::fila(rs, 42)),
            herramientas::volcar(Json{{"motor", sellos::version_app()}, {"bytes", 42}}));
  // The members follow the requested list, `audio` first, and not the order in `rs`.
  EXPECT_EQ(herramientas::volcar(sellos::fila(rs, 7, {"audio", "lectura"})),
            herramientas::volcar(Json{{"motor", sellos::version_app()}, {"bytes", 7}, {"audio", "bbbbbbbbbbbb"},
                                      {"lectura", "aaaaaaaaaaaa"}}));
  EXPECT_THROW(sellos::fila(rs, 7, {"transcripcion"}), std::out_of_range);

  struct Caso {
    Json t;
    bool sella;
  };
  // Absent, null, empty text, false, 0 and an empty list count as no error and are stamped; a
  // non-empty text, 1 and a non-empty object are errors and leave the row without `sello`.
  const std::vector<Caso> casos = {{Json::object(), true},        {{{"error", nullptr}}, true}, {{{"error", ""}}, true},
                                   {{{"error", false}}, true},    {{{"error", 0}}, true},       {{{"error", Json::array()}}, true},
                                   {{{"error", "falló"}}, false}, {{{"error", 1}}, false},      {{{"error", {{"x", 1}}}}, false}};
  for (const auto& c : casos) {
    Json fila = {{"type", "video"}};
    sellos::transcripcion(fila, c.t, "cccccccccccc");
    EXPECT_EQ(fila.contains("sello"), c.sella) << c.t.dump();
    if (c.sella) {
      EXPECT_EQ(herramientas::volcar(fila["sello"]),
                herramientas::volcar(Json{{"motor", sellos::version_app()}, {"transcripcion", "cccccccccccc"}}));
    }
  }
  // A second transcription replaces the hash of the first, and the members `fila` put in the stamp
  // stay.
  Json fila = {{"sello", sellos::fila(rs, 3, {"lectura"})}};
  sellos::transcripcion(fila, Json::object(), "111111111111");
  sellos::transcripcion(fila, Json::object(), "222222222222");
  EXPECT_EQ(fila["sello"]["transcripcion"], "222222222222");
  EXPECT_EQ(fila["sello"]["bytes"], 3);
}

TEST_F(Sellos, VersionDeLaAplicacionPorSusFuentes) {
  // <app>/Contents/Resources/motor is the engine root; Info.plist sits in Contents.
  const fs::path app = carpeta("app");
  const fs::path contents = app / "Contents";
  const fs::path raiz = contents / "Resources" / "motor";
  fs::create_directories(raiz / "escritorio");
  // Neither source exists yet.
  EXPECT_EQ(sellos::version_de(raiz), "?");

  escribir(raiz / "escritorio" / "configuracion.json", R"({"nombre": "q", "version": "3.1.0-dev"})");
  EXPECT_EQ(sellos::version_de(raiz), "3.1.0-dev");

  escribir(contents / "Info.plist",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleName</key><string>Quelmora</string></dict></plist>\n");
  EXPECT_EQ(sellos::version_de(raiz), "3.1.0-dev");  // no version key: the next source

  escribir(contents / "Info.plist",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>2.4.1</string></dict></plist>\n");
  // With both sources present the bundle wins over the checkout's 3.1.0-dev.
  EXPECT_EQ(sellos::version_de(raiz), "2.4.1");

  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  // Has Python write the binary form of the plist, so the reader is tried on a file made by
  // another implementation. Its error output is kept for the assertion message.
  const auto r = plataforma::ejecutar(
      {"/usr/bin/python3", "-c",
       "import plistlib, sys\n"
       "open(sys.argv[1], 'wb').write(plistlib.dumps({'CFBundleShortVersionString': '2.5.0'}, fmt=plistlib.FMT_BINARY))\n",
       (contents / "Info.plist").string()},
      op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(sellos::version_de(raiz), "2.5.0");

  // A binary header with no valid body. The configuration is removed as well, since otherwise the
  // lookup would fall back to 3.1.0-dev.
  escribir(contents / "Info.plist", "bplist00 roto");
  fs::remove(raiz / "escritorio" / "configuracion.json");
  EXPECT_EQ(sellos::version_de(raiz), "?");
  // The value depends on where the tests run, so only its stability between calls is checked.
  EXPECT_EQ(sellos::version_app(), sellos::version_app());
}

}  // namespace
