// The records file: no file, files that cannot be read as a whole (never rewritten), broken
// records skipped alone and carried over by every write, members the readers do not know.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "prueba.h"

namespace firolento {
namespace {

using prueba_f::Proyecto;

// The accented path and the negative fraction matter to the byte comparison below: both must come
// back exactly as typed, the ó as raw UTF-8 and not as an escape.
const Json kUno = Json::parse(R"([{"id": "m1", "ts": 1, "piezas": [{"video_file": "/v/canción.mp4", "por": "usuario"},
  {"video_file": "/v/b.mp4", "por": "continua", "regla": "pegado", "hueco_s": -0.5}]}])");

// Covers the life of the file from absent to written: a project without it reads as an empty list,
// with no notice and no broken records, and the first save creates it.
TEST(Registros, SinArchivoNadaYLaPrimeraEscrituraLoCrea) {
  Proyecto p;
  int avisos = 0;
  EXPECT_EQ(leer(p.d(), [&](const std::string&) { ++avisos; }), Json::array());
  EXPECT_EQ(avisos, 0);
  EXPECT_EQ(rotos(p.d()), 0);
  EXPECT_TRUE(archivos(leer(p.d())).empty());
  // A missing folder reads the same as a missing file; neither throws.
  EXPECT_EQ(leer(p.d() / "no_existe"), Json::array());

  EXPECT_EQ(guardar(p.d(), kUno), kUno);
  // Compares raw bytes, so indent, member order and the lack of a final newline are all part of
  // the format; a change to any of them fails here.
  EXPECT_EQ(p.archivo(),
            "{\n  \"version\": 1,\n  \"discursos\": [\n    {\n      \"id\": \"m1\",\n      \"ts\": 1,\n      \"piezas\": [\n"
            "        {\n          \"video_file\": \"/v/canción.mp4\",\n          \"por\": \"usuario\"\n        },\n"
            "        {\n          \"video_file\": \"/v/b.mp4\",\n          \"por\": \"continua\",\n          \"regla\": \"pegado\",\n"
            "          \"hueco_s\": -0.5\n        }\n      ]\n    }\n  ]\n}");
  EXPECT_EQ(leer(p.d()), kUno);
  EXPECT_EQ(archivos(kUno), (std::set<std::string>{"/v/canción.mp4", "/v/b.mp4"}));
}

// Each text breaks the file as a whole, so no single record can be salvaged. Reading then answers
// an empty list, while saving must throw, since writing over the file would lose what it still
// holds.
TEST(Registros, UnArchivoIlegibleNoSeReescribe) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"0 bytes", ""},
      {"a top-level array", "[]"},
      {"no discursos", R"({"version": 1})"},
      {"discursos an object", R"({"version": 1, "discursos": {}})"},
      {"not UTF-8", "{\"version\": 1, \"discursos\": [{\"id\": \"m\xff\", \"piezas\": [{\"video_file\": \"/v/a.mp4\"}]}]}"},
      {"not JSON", "{\"discursos\": ["},
  };
  for (const auto& [nombre, texto] : casos) {
    Proyecto p;
    p.c.escribir(ARCHIVO, texto);
    std::vector<std::string> avisos;
    EXPECT_EQ(leer(p.d(), [&](const std::string& c) { avisos.push_back(c); }), Json::array()) << nombre;
    // One notice for the whole file, carrying a fixed code and not the parser's message.
    EXPECT_EQ(avisos, std::vector<std::string>{"discursos_ilegibles"}) << nombre;
    EXPECT_EQ(leer(p.d()), Json::array()) << nombre;
    // An unreadable file counts as one broken record, so a caller that checks just the count still
    // learns of it.
    EXPECT_EQ(rotos(p.d()), 1) << nombre;
    EXPECT_THROW(_cargar(p.d()), Ilegible) << nombre;
    // Written out instead of EXPECT_THROW because the message is checked too: it must be the path
    // of the file.
    try {
      guardar(p.d(), kUno);
      ADD_FAILURE() << nombre << ": written";
    } catch (const Ilegible& e) {
      EXPECT_EQ(std::string(e.what()), (p.d() / ARCHIVO).string()) << nombre;
    }
    EXPECT_EQ(p.archivo(), texto) << nombre;
  }
  // A folder in its place, and a file that cannot be opened.
  Proyecto p;
  fs::create_directories(p.d() / ARCHIVO);
  EXPECT_EQ(rotos(p.d()), 1);
  EXPECT_THROW(guardar(p.d(), kUno), Ilegible);
  EXPECT_TRUE(fs::is_directory(p.d() / ARCHIVO));
  // Root ignores permission bits, so mode 0 would not stop the read and the expectations would
  // fail for it.
  if (::geteuid() != 0) {
    Proyecto q;
    q.c.escribir(ARCHIVO, R"({"discursos": []})");
    ::chmod((q.d() / ARCHIVO).c_str(), 0);
    EXPECT_EQ(rotos(q.d()), 1);
    EXPECT_THROW(guardar(q.d(), kUno), Ilegible);
  }
}

// A save replaces the valid records but not the broken one: a and c give way to m1, and the record
// with the empty id moves behind it. The count of broken records stays at 1 before and after.
TEST(Registros, UnRegistroRotoQuedaTrasLosValidos) {
  Proyecto p;
  const std::string primero = R"({"id": "a", "piezas": [{"video_file": "/v/a.mp4"}], "nota": {"de": "mano"}})";
  const std::string roto = R"({"id": "", "piezas": [{"video_file": "/v/x.mp4"}]})";
  const std::string tercero = R"({"id": "c", "ts": 5, "piezas": [{"video_file": "/v/c.mp4", "por": "usuario"}]})";
  p.c.escribir(ARCHIVO, "{\"version\": 7, \"discursos\": [" + primero + ", " + roto + ", " + tercero + "]}");
  const Json leidos = leer(p.d());
  EXPECT_EQ(leidos, Json::array({Json::parse(primero), Json::parse(tercero)}));
  EXPECT_EQ(leidos[0]["nota"], Json::parse(R"({"de": "mano"})")) << "unknown members survive";
  EXPECT_EQ(rotos(p.d()), 1);
  guardar(p.d(), kUno);
  const Json doc = herramientas::leer_json(p.d() / ARCHIVO);
  // The version found in the file, 7, does not block reading and is replaced by 1 on writing.
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["discursos"], Json::array({kUno[0], Json::parse(roto)}));
  EXPECT_EQ(rotos(p.d()), 1);
}

// A record needs a non-empty string id and a non-empty array of pieces, each an object with a
// non-empty string video_file. One bad piece rejects the whole record, while odd types in ts or
// por do not.
TEST(Registros, QueEsUnRegistroValido) {
  const std::vector<std::pair<std::string, bool>> casos = {
      {R"({"id": "a", "piezas": [{"video_file": "/v/a.mp4"}]})", true},
      {R"({"id": "a", "ts": "no", "piezas": [{"video_file": "/v/a.mp4", "por": 3}]})", true},
      {R"({"id": "a", "piezas": []})", false},
      {R"({"id": 3, "piezas": [{"video_file": "/v/a.mp4"}]})", false},
      {R"({"piezas": [{"video_file": "/v/a.mp4"}]})", false},
      {R"({"id": "a", "piezas": ["/v/a.mp4"]})", false},
      {R"({"id": "a", "piezas": [{"video_file": ""}]})", false},
      {R"({"id": "a", "piezas": [{"video_file": "/v/a.mp4"}, {"video_file": 7}]})", false},
      {R"({"id": "a", "piezas": {"video_file": "/v/a.mp4"}})", false},
      {R"(["a"])", false},
  };
  for (const auto& [texto, valido] : casos) EXPECT_EQ(_valido(Json::parse(texto)), valido) << texto;

  Proyecto p;
  p.c.escribir(ARCHIVO, R"({"discursos": [1, {"id": "a", "piezas": []}, {"id": "b", "piezas": [{"video_file": "/v/b.mp4"}]}]})");
  // The number 1 and the record with no pieces are broken, b is valid: two.
  EXPECT_EQ(rotos(p.d()), 2);
  p.c.escribir(ARCHIVO, R"({"discursos": []})");
  EXPECT_EQ(rotos(p.d()), 0);
  const Json dos = Json::parse(R"([{"id": "a", "piezas": [{"video_file": "/v/x.mp4"}]}, {"id": "b", "piezas": [{"video_file": "/v/x.mp4"}]}])");
  // Two records may name the same video; the set holds it once.
  EXPECT_EQ(archivos(dos), std::set<std::string>{"/v/x.mp4"});
}

}  // namespace
}  // namespace firolento
