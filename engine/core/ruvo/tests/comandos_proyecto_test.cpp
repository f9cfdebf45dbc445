// The set-up commands run as the application runs them (the real program, RUVO_BIN) on a folder
// of generated footage: two camera folders, a recorder folder of WAV files, loose files and
// photos. Each test takes a picture of the whole folder tree before and after the command, so it
// shows exactly which files the command wrote and that bad input writes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/programa.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

using prueba::programa;

// What one finished run of the program left behind: its exit code, one parsed object for each
// non-empty line of standard output in printing order, and the text of standard error. The code
// stays at -1 until correr fills it in, and the accessors find events by their "tipo".
struct Corrida {
  int codigo = -1;
  std::vector<Json> eventos;
  std::string error;

  // Gives the first event of the type, or null if none was printed. The pointer leads into
  // `eventos`, so it holds only while this Corrida lives and its vector is unchanged; don't keep
  // one taken from a temporary.
  const Json* de_tipo(const std::string& tipo) const {
    for (const auto& e : eventos)
      if (e["tipo"] == tipo) return &e;
    return nullptr;
  }
  // The result event without its two envelope keys, so a test can compare it whole with what the
  // command wrote, such as proyecto.json. Without a result event it is a JSON null, which is why
  // tests assert the exit code before reading fields from it.
  Json resultado() const {
    const Json* r = de_tipo("resultado");
    if (!r) return nullptr;
    Json c = *r;
    // Erasing works on a copy: the stored event keeps its type, so tipos() and de_tipo() still
    // find it after this call.
    c.erase("v");
    c.erase("tipo");
    return c;
  }
  std::string codigo_error() const {
    const Json* e = de_tipo("error");
    return e ? (*e)["codigo"].get<std::string>() : "";
  }
  // An error event may come without "detalle", so the key is checked before it is read. With no
  // error or no detail the text is empty, and a search for a word in it fails instead of crashing
  // the test.
  std::string detalle() const {
    const Json* e = de_tipo("error");
    return e && e->contains("detalle") ? (*e)["detalle"].get<std::string>() : "";
  }
  // The types in printing order, so that one comparison pins the whole sequence: an event too
  // many, one missing or two swapped all show.
  std::vector<std::string> tipos() const {
    std::vector<std::string> r;
    for (const auto& e : eventos) r.push_back(e["tipo"].get<std::string>());
    return r;
  }
};

// Runs the program to its end and parses its output. The list is taken by value because the
// program path goes in front of it, so a caller can reuse the same arguments for a second run. The
// exit code is only stored: judging it is left to each test, since many expect a failure.
Corrida correr(std::vector<std::string> args) {
  args.insert(args.begin(), programa());
  plataforma::OpcionesProceso o;
  // Standard error is kept so that a failed assertion can print what the engine said.
  o.capturar_error = true;
  o.limite_s = 120.0;
  auto p = plataforma::ejecutar(args, o);
  Corrida c;
  c.codigo = p.codigo;
  c.error = p.error;
  size_t i = 0;
  while (i < p.salida.size()) {
    size_t j = p.salida.find('\n', i);
    // A last line without a newline ends where the output ends; `i` then moves past the size and
    // the loop stops.
    if (j == std::string::npos) j = p.salida.size();
    if (j > i) c.eventos.push_back(herramientas::cargar(p.salida.substr(i, j - i)));
    i = j + 1;
  }
  return c;
}

std::string leer(const fs::path& p) {
  // Binary mode keeps the bytes as they are on disk, which the exact comparisons need. A file that
  // cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void escribir(const fs::path& p, const std::string& texto) {
  // Makes the missing parents too, so writing a file inside a project folder that does not exist
  // yet also creates that folder.
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are out before the next
  // command is run. Earlier content is replaced.
  std::ofstream(p, std::ios::binary) << texto;
}

// Every entry below `raiz` (relative path -> "dir" or the file's bytes), leaving out the
// technical logs the engine frame keeps under registros/.
using Foto = std::map<std::string, std::string>;
Foto foto(const fs::path& raiz) {
  Foto f;
  // The iterator does not follow links to folders by default, so the looping link that one test
  // leaves in the shared tree is listed as one entry and not entered.
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(raiz).string();
    if (it->is_directory() && it->path().filename() == "registros") {
      // Skipping the entry alone would still walk into the folder and list its logs; this call
      // keeps the iterator out of it. A plain file of that name would still be pictured.
      it.disable_recursion_pending();
      continue;
    }
    f[rel] = it->is_directory() ? std::string("dir") : leer(it->path());
  }
  return f;
}

// The paths added, removed or changed between two pictures, marked "+", "-" or "~".
std::set<std::string> cambios(const Foto& antes, const Foto& despues) {
  // With {a:1, b:2} before and {b:3, c:4} after, the result is "+c", "-a" and "~b". Contents are
  // compared, not times, so a file rewritten with the same bytes does not show.
  std::set<std::string> r;
  for (const auto& [k, v] : despues) {
    auto it = antes.find(k);
    if (it == antes.end()) r.insert("+" + k);
    else if (it->second != v) r.insert("~" + k);
  }
  // The first loop walks the later picture and cannot see what is gone from it; removals need this
  // second pass over the earlier one.
  for (const auto& [k, _] : antes)
    if (!despues.count(k)) r.insert("-" + k);
  return r;
}

// The keys in the order the object holds them. The expected lists are not alphabetical, so the
// tests that use this check the order of the output as well as its content.
std::vector<std::string> claves(const Json& o) {
  std::vector<std::string> r;
  for (const auto& [k, _] : o.items()) r.push_back(k);
  return r;
}

// One footage tree, built once and shared by the tests of the suite. Tests add files and leave
// them there, so each uses names of its own and judges a command by the difference from `antes_`,
// not by the whole tree.
class Preparacion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    raiz_ = new fs::path(prueba::carpeta("ruvo_preparacion"));
    // Clears what an interrupted run may have left: the copies below fail if their target already
    // exists.
    fs::remove_all(*raiz_);
    auto ev = medios_prueba::evento_muestra(*raiz_ / "evento");
    // Loose files: two clips of a folder that holds three, one of them in a subfolder.
    const fs::path sueltos = *raiz_ / "evento" / "Sueltos";
    fs::create_directories(sueltos / "extra");
    fs::copy_file(ev.camara_a[0], sueltos / "S1.MP4");
    fs::copy_file(ev.camara_a[1], sueltos / "S2.MP4");
    fs::copy_file(ev.camara_a[2], sueltos / "extra" / "S3.MP4");
    fs::create_directories(*raiz_ / "evento" / "Fotos");
    fs::copy_file(medios_prueba::imagen({}), *raiz_ / "evento" / "Fotos" / "F1.jpg");
    // Must stay empty: one test expects the no-videos warning for it, and another uses it as an
    // existing folder without a manifest.
    fs::create_directories(*raiz_ / "evento" / "Vacia");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*raiz_);
    delete raiz_;
  }
  // The baseline of each test. A test that then writes input of its own takes the picture again,
  // or that input would count as written by the command.
  void SetUp() override { antes_ = foto(*raiz_); }

  // Only joins the path; nothing is checked, so tests also use it to name folders that do not
  // exist.
  static fs::path ev(const std::string& rel) { return *raiz_ / "evento" / rel; }
  static fs::path raiz() { return *raiz_; }
  // A project folder of its own for each test, not created yet.
  fs::path proyecto_nuevo() const {
    // The name of the running test makes the folder unique, as in p_CrearConTodasLasOpciones;
    // later calls within one test give the same path.
    return *raiz_ / (std::string("p_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::set<std::string> cambios_hasta_ahora() const { return cambios(antes_, foto(*raiz_)); }
  // A path as the pictures name it: relative to the test root.
  static std::string rel(const fs::path& p) { return p.lexically_relative(*raiz_).string(); }

  // Static because the suite set-up and tear-down run without a test object; it is valid only
  // between those two.
  inline static fs::path* raiz_ = nullptr;
  Foto antes_;
};

TEST_F(Preparacion, CrearConTodasLasOpciones) {
  const fs::path p = proyecto_nuevo();
  const fs::path dias = raiz() / "dias_entrada.json";
  const std::string dias_texto =
      R"({"days": [{"label": "Día 1", "session_index": 0, "folders": [")" + ev("CamaraA").string() +
      R"("], "nota": "se guarda"}, {"label": "Día 2", "session_index": 1, "extra": [1, 2]}], "otro": null})";
  escribir(dias, dias_texto);
  // Taken again so that the days file just written by the test is part of the baseline.
  antes_ = foto(raiz());
  const std::string sueltos = ev("Sueltos").string();
  // Camera "A" is named twice on purpose, and the phrases mix semicolon, newline, comma and stray
  // spaces. Expected from that are a second camera renamed "A 2" and three trimmed phrases, with
  // nothing for the trailing comma.
  auto c = correr({"crear", "--proyecto", p.string(), "--nombre", "Boda de Ana", "--camara", "A=" + ev("CamaraA").string(),
                   "--camara", "B=" + ev("CamaraB").string(), "--camara", "A=" + sueltos, "--dias", dias.string(),
                   "--idioma", "en", "--secuencia", "2", "--sin-escalar", "--editor", "resolve", "--sin-transcribir",
                   "--sin-discursos", "--foco-personas", "--audio-camara", "--previa", "--precision", "fina",
                   "--solo", R"({")" + sueltos + R"(": ["S1.MP4", "extra/S3.MP4"]})", "--audio", ev("Audio").string(),
                   "--audio-archivos", R"(["rec_01.wav", "/fuera/x.wav"])", "--frases", "felicidades; un brindis\n salud ,"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  EXPECT_EQ(c.tipos(), (std::vector<std::string>{"inicio", "resultado", "fin"}));
  const Json r = c.resultado();
  EXPECT_EQ(claves(r), (std::vector<std::string>{"contrato", "nombre", "contenido_previo", "camaras", "dias", "idioma",
                                                 "secuencia", "escalar", "editor", "transcribir", "discursos", "precision",
                                                 "previa", "foco_personas", "audio_camara", "creado", "audio",
                                                 "audio_archivos", "tiempos", "videos_total"}));
  EXPECT_EQ(r["nombre"], "Boda de Ana");
  EXPECT_EQ(r["contenido_previo"], Json::array());
  // Only the camera named in --solo carries "archivos", with its relative names joined to the
  // camera folder.
  EXPECT_EQ(r["camaras"], Json::parse(R"([{"nombre": "A", "carpeta": ")" + ev("CamaraA").string() + R"("}, {"nombre": "B", "carpeta": ")" +
                                      ev("CamaraB").string() + R"("}, {"nombre": "A 2", "carpeta": ")" + sueltos +
                                      R"(", "archivos": [")" + sueltos + R"(/S1.MP4", ")" + sueltos + R"(/extra/S3.MP4"]}])"));
  // The days come back whole, including keys such as "nota", "extra" and "otro".
  EXPECT_EQ(r["dias"], herramientas::cargar(dias_texto));
  for (const auto& [k, v] : std::map<std::string, Json>{{"idioma", "en"},        {"secuencia", "2"},   {"escalar", false},
                                                       {"editor", "resolve"},   {"transcribir", false}, {"discursos", false},
                                                       {"precision", "fina"},  {"previa", true},    {"foco_personas", true},
                                                       {"audio_camara", true}, {"tiempos", Json::object()}}) {
    EXPECT_EQ(r[k], v) << k;
  }
  EXPECT_EQ(r["audio"], ev("Audio").string());
  // A bare name is joined to the audio folder, while an absolute path is kept as given, even
  // outside that folder.
  EXPECT_EQ(r["audio_archivos"], Json::parse(R"([")" + ev("Audio").string() + R"(/rec_01.wav", "/fuera/x.wav"])"));
  EXPECT_EQ(r["videos_total"], 3 + 2 + 2) << "the loose-file camera counts only its chosen clips";

  // Exactly the three files, and the footage untouched.
  const std::string n = rel(p);
  // The project folder is an entry of its own, so four paths stand for three files.
  EXPECT_EQ(cambios_hasta_ahora(),
            (std::set<std::string>{"+" + n, "+" + n + "/proyecto.json", "+" + n + "/frases_clave.json", "+" + n + "/dias.json"}));
  // The manifest on disk and the reported result must be the same object: a field added to one has
  // to be added to the other.
  EXPECT_EQ(herramientas::cargar(leer(p / "proyecto.json")), r);
  EXPECT_EQ(leer(p / "frases_clave.json"), "{\n  \"frases\": [\n    \"felicidades\",\n    \"un brindis\",\n    \"salud\"\n  ]\n}");
  // The days file is written again in the indented form, not copied: the input was a single line.
  EXPECT_EQ(leer(p / "dias.json"), herramientas::volcar(herramientas::cargar(dias_texto), herramientas::kFormaIndent2Utf8));
  EXPECT_NE(leer(p / "dias.json").find("\"Día 1\""), std::string::npos) << "non-ASCII written as it is";
}

TEST_F(Preparacion, CrearValoresPorDefectoYArchivosOpcionales) {
  struct Caso {
    std::string nombre;
    std::vector<std::string> extra;
    std::string dias;  // text of a --dias file, "" for none
    std::set<std::string> archivos;
  };
  const std::vector<Caso> casos = {
      {"minimo", {}, "", {"proyecto.json"}},
      {"frases_vacias", {"--frases", ""}, "", {"proyecto.json", "frases_clave.json"}},
      {"dias_vacio", {}, "{}", {"proyecto.json"}},
      {"dias_lista_vacia", {}, "[]", {"proyecto.json"}},
      {"dias_null", {}, "null", {"proyecto.json"}},
      {"audio_archivos_vacio", {"--audio", ev("Audio").string(), "--audio-archivos", "[]"}, "", {"proyecto.json"}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // Each case gets a folder of its own, because a second "crear" over the same folder would find
    // the files of the one before.
    const fs::path p = proyecto_nuevo().string() + "_" + caso.nombre;
    std::vector<std::string> args{"crear", "--proyecto", p.string(), "--nombre", "N", "--camara",
                                  "Cam=" + ev("CamaraA").string()};
    args.insert(args.end(), caso.extra.begin(), caso.extra.end());
    const fs::path dias = raiz() / ("dias_" + caso.nombre + ".json");
    if (!caso.dias.empty()) {
      escribir(dias, caso.dias);
      args.insert(args.end(), {"--dias", dias.string()});
    }
    auto c = correr(args);
    ASSERT_EQ(c.codigo, 0) << c.error;
    const Json r = c.resultado();
    std::set<std::string> hechos;
    for (const auto& e : fs::directory_iterator(p))
      if (e.path().filename() != "registros") hechos.insert(e.path().filename().string());
    // An empty object, an empty list or null given as days is reported in the result but makes no
    // dias.json, and an empty list of audio files is left out of the result.
    EXPECT_EQ(hechos, caso.archivos);
    EXPECT_EQ(r["dias"], caso.dias.empty() ? Json(nullptr) : herramientas::cargar(caso.dias));
    EXPECT_FALSE(r.contains("audio_archivos"));
    if (caso.nombre == "frases_vacias") {
      // A --frases that names no phrase still writes the file, with an empty list. That differs
      // from leaving the option out, which writes none.
      EXPECT_EQ(leer(p / "frases_clave.json"), "{\n  \"frases\": []\n}");
    }
    if (caso.nombre == "minimo") {
      // The defaults when only the folder, the name and one camera are given; the total of 3 is
      // the clips of CamaraA.
      for (const auto& [k, v] : std::map<std::string, Json>{{"idioma", "es"},       {"secuencia", "auto"}, {"escalar", true},
                                                           {"editor", "premiere"}, {"transcribir", true}, {"discursos", true},
                                                           {"precision", "normal"}, {"previa", false},  {"foco_personas", false},
                                                           {"audio_camara", false}, {"videos_total", 3}}) {
        EXPECT_EQ(r[k], v) << k;
      }
      EXPECT_FALSE(r.contains("audio"));
    }
  }
}

TEST_F(Preparacion, CrearRechazaLaEntradaMalaSinEscribirNada) {
  escribir(raiz() / "dias_roto.json", "{\"days\": [");
  const fs::path danado = raiz() / "p_danado";
  escribir(danado / "proyecto.json", "{esto no es un manifiesto");
  // The broken days file and the damaged manifest are the test's own, so they go into the
  // baseline. The last check then also proves that the manifest was not touched.
  antes_ = foto(raiz());
  const std::string cam = "A=" + ev("CamaraA").string();
  struct Caso {
    std::vector<std::string> args;
    std::string codigo;
    std::string en_detalle;
  };
  // Among the less obvious cases: "Fina" is refused although "fina" is valid, so case counts; a
  // --solo folder with a trailing slash does not match its camera; and a plain file given as a
  // camera folder fails with the same code as a missing one.
  const std::vector<Caso> casos = {
      {{"--camara", cam, "--precision", "Fina"}, "precision_invalida", ""},
      {{"--camara", cam, "--precision", "rápida"}, "precision_invalida", ""},
      {{"--camara", cam, "--dias", (raiz() / "dias_roto.json").string()}, "interno", "--dias"},
      {{"--camara", cam, "--dias", (raiz() / "no_hay.json").string()}, "interno", "--dias"},
      {{"--camara", "CamaraSinIgual"}, "interno", "--camara"},
      {{"--camara", cam, "--solo", "[\"a.mp4\"]"}, "interno", "--solo"},
      {{"--camara", cam, "--solo", "{roto"}, "interno", "--solo"},
      {{"--camara", cam, "--solo", R"({")" + ev("CamaraA").string() + R"(": "C0001.MP4"})"}, "interno", "--solo"},
      {{"--camara", cam, "--solo", R"({")" + ev("CamaraA").string() + R"(/": ["C0001.MP4"]})"}, "interno",
       "--solo de carpetas que no son cámaras"},
      {{"--camara", cam, "--audio-archivos", "[\"a.wav\"]"}, "interno", "--audio-archivos sin --audio"},
      {{"--camara", cam, "--audio", ev("Audio").string(), "--audio-archivos", "{\"a\": 1}"}, "interno", "--audio-archivos"},
      {{"--camara", "A=" + ev("NoExiste").string()}, "disco_desconectado", ""},
      {{"--camara", cam, "--camara", "B=" + (raiz() / "dias_roto.json").string()}, "disco_desconectado", ""},
  };
  // All the cases share this path, which none may create; the single comparison at the end covers
  // them together.
  const fs::path p = proyecto_nuevo();
  for (const auto& caso : casos) {
    std::vector<std::string> args{"crear", "--proyecto", p.string(), "--nombre", "N"};
    args.insert(args.end(), caso.args.begin(), caso.args.end());
    auto c = correr(args);
    // The last argument of the case labels the failures that follow it in this turn of the loop.
    SCOPED_TRACE(caso.args.back());
    EXPECT_EQ(c.codigo, 1) << c.error;
    EXPECT_EQ(c.tipos(), (std::vector<std::string>{"inicio", "error", "fin"}));
    EXPECT_EQ(c.codigo_error(), caso.codigo);
    EXPECT_NE(c.detalle().find(caso.en_detalle), std::string::npos) << c.detalle();
    // Even a failed run closes with its final event, and that event must say it failed.
    EXPECT_EQ(c.eventos.back()["estado"], "error");
  }
  // Over a folder whose manifest cannot be read: its catalogue error, the manifest untouched.
  auto c = correr({"crear", "--proyecto", danado.string(), "--nombre", "N", "--camara", cam});
  EXPECT_EQ(c.codigo_error(), "proyecto_danado");
  EXPECT_EQ(cambios_hasta_ahora(), std::set<std::string>{});
}

TEST_F(Preparacion, CrearOtraVezConservaLoQueHabiaAntes) {
  const fs::path p = proyecto_nuevo();
  // Puts the user's file, and with it the project folder, in place before the first run.
  escribir(p / "mio.txt", "del usuario");
  const std::vector<std::string> base{"crear", "--proyecto", p.string(), "--nombre", "N", "--camara", "A=" + ev("CamaraA").string()};
  auto primera = correr(base);
  ASSERT_EQ(primera.codigo, 0) << primera.error;
  EXPECT_EQ(primera.resultado()["contenido_previo"], Json::parse(R"(["mio.txt"])"));
  auto segunda = correr(base);
  ASSERT_EQ(segunda.codigo, 0) << segunda.error;
  // By now the folder also holds the proyecto.json of the first run; the command's own file must
  // not be listed as earlier content.
  EXPECT_EQ(segunda.resultado()["contenido_previo"], Json::parse(R"(["mio.txt"])"));
}

TEST_F(Preparacion, InspeccionarCarpetasConSueltosFotosYVacias) {
  const std::string sueltos = ev("Sueltos").string();
  // Six folders, one for each outcome: read whole, mapped to an empty list, narrowed to one clip,
  // photos only, empty, and missing.
  auto c = correr({"inspeccionar", ev("CamaraA").string(), ev("CamaraB").string(), sueltos, ev("Fotos").string(),
                   ev("Vacia").string(), ev("NoExiste").string(), "--solo",
                   R"({")" + sueltos + R"(": ["extra/S3.MP4"], ")" + ev("CamaraB").string() + R"(": []})"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  EXPECT_EQ(cambios_hasta_ahora(), std::set<std::string>{}) << "inspecting writes nothing";
  const Json* etapa = c.de_tipo("etapa");
  // A fatal assertion, since the next line dereferences the pointer.
  ASSERT_NE(etapa, nullptr);
  EXPECT_EQ((*etapa)["id"], "leyendo");
  const Json* progreso = c.de_tipo("progreso");
  ASSERT_NE(progreso, nullptr);
  EXPECT_EQ((*progreso)["hecho"], 0);
  EXPECT_EQ((*progreso)["total"], 6);
  EXPECT_EQ((*progreso)["unidad"], "carpetas");

  const Json r = c.resultado();
  EXPECT_EQ(claves(r), (std::vector<std::string>{"carpetas", "minutos", "estimado", "estimado_min"}));
  const Json& e = r["carpetas"];
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0]["carpeta"], ev("CamaraA").string());
  EXPECT_EQ(e[0]["archivos"], 3);
  // 0.15 minutes are 9 seconds; the tolerance leaves room for a figure rounded to hundredths.
  EXPECT_NEAR(e[0]["minutos"].get<double>(), 0.15, 0.011);
  EXPECT_EQ(e[0]["modelo"], "Ruvocam Ruvocam A7");  // make, then model
  EXPECT_EQ(e[0]["resolucion"], "640x360");
  EXPECT_EQ(e[0]["fps"], 25.0);
  EXPECT_EQ(e[1]["archivos"], 2) << "a folder mapped to an empty list is read whole";
  EXPECT_EQ(e[1]["fps"], 30.0);
  EXPECT_EQ(e[2]["carpeta"], sueltos);
  EXPECT_EQ(e[2]["archivos"], 1) << "only the listed loose file, found in its subfolder";
  // Compared as a whole object, so a folder with photos must carry no warning and no video fields.
  EXPECT_EQ(e[3], Json::parse(R"({"carpeta": ")" + ev("Fotos").string() + R"(", "archivos": 0, "fotos": 1})"));
  EXPECT_EQ(e[4], Json::parse(R"({"carpeta": ")" + ev("Vacia").string() + R"(", "archivos": 0, "advertencia": "sin_videos"})"));
  // A missing folder gets the same warning as an empty one, and the command still ends with code
  // 0.
  EXPECT_EQ(e[5]["advertencia"], "sin_videos");
  // 9 s of CamaraA, 8 s of CamaraB and 3 s of the one loose clip make 20 s, about 0.33 minutes;
  // the other three folders add nothing.
  EXPECT_NEAR(r["minutos"].get<double>(), (9.0 + 8.0 + 3.0) / 60.0, 0.011);
}

// The option is read after the stage is announced, so "etapa" comes before the error. The three
// inputs are a list where an object is due, broken JSON, and an object whose value is text instead
// of a list.
TEST_F(Preparacion, InspeccionarConSoloMaloFallaTrasAnunciarLaEtapa) {
  for (const char* malo : {"[]", "{roto", R"({"/x": "a.mp4"})"}) {
    auto c = correr({"inspeccionar", ev("CamaraA").string(), "--solo", malo});
    EXPECT_EQ(c.codigo, 1) << malo;
    EXPECT_EQ(c.tipos(), (std::vector<std::string>{"inicio", "etapa", "error", "fin"})) << malo;
    EXPECT_EQ(c.codigo_error(), "interno");
    EXPECT_NE(c.detalle().find("--solo"), std::string::npos) << c.detalle();
  }
}

TEST_F(Preparacion, ExtensionesDaLasListasDelMotor) {
  auto c = correr({"extensiones"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  // Compared as text, so the order inside each list is pinned too: adding or moving an extension
  // in the engine means changing this string.
  EXPECT_EQ(herramientas::volcar(c.resultado(), herramientas::kFormaUtf8),
            R"({"video": [".avi", ".flv", ".m2ts", ".m4v", ".mkv", ".mov", ".mp4", ".mp4v", ".mts", ".mxf", ".wmv"], )"
            R"("foto": [".arw", ".cr2", ".cr3", ".dng", ".gif", ".heic", ".heif", ".jpeg", ".jpg", ".nef", ".png", ".raw", ".tif", ".tiff"], )"
            R"("audio": [".wav", ".bwf", ".aif", ".aiff", ".mp3", ".m4a", ".aac", ".caf", ".flac", ".ogg"], "salida": "Caldovia", )"
            R"("carpetas_programa": ["Caldovia", "lupreno", "music_candidates", "reacciones_audio", "respaldo", "speech_audio", )"
            R"("speech_thumbs", "velandra"], "carpetas_ajenas": ["Proxies"]})");
}

TEST_F(Preparacion, ContarAudioDeUnaGrabadoraPorAparato) {
  // Seven recordings of 2 s: one in the picked folder, the rest in two device folders; hidden
  // twins, program folders and other files do not count.
  const fs::path g = raiz() / "grabadora";
  medios_prueba::Grabacion dos;
  dos.duracion = 2.0;
  const fs::path wav = medios_prueba::wav(dos);
  // Ten copies of the same 2 s recording, of which the last three must not count: a "._" twin and
  // two inside program folders, one of them nested.
  for (const char* f : {"toma.WAV", "Zoom1/b.wav", "Zoom1/c.wav", "Zoom2/d.wav", "Zoom2/e.wav", "Zoom2/f.wav", "Zoom2/g.wav",
                        "._toma.WAV", "respaldo/x.wav", "Zoom2/velandra/y_corregido.wav"}) {
    fs::create_directories((g / f).parent_path());
    fs::copy_file(wav, g / f);
  }
  escribir(g / "Zoom1" / "notas.txt", "no");
  escribir(g / "Zoom1" / "roto.wav", "esto no es audio");
  antes_ = foto(raiz());

  auto c = correr({"contar-audio", "--carpeta", g.string()});
  ASSERT_EQ(c.codigo, 0) << c.error;
  const Json r = c.resultado();
  EXPECT_EQ(claves(r), (std::vector<std::string>{"n", "ejemplos", "aparatos", "estimado_s"}));
  EXPECT_EQ(r["n"], 8) << "an unreadable recording still counts, with 0 s";
  // The examples are bare names, cut at four and ordered by path: Zoom1 gives three, then Zoom2
  // its first. "toma.WAV" sorts after both, as capitals come before small letters.
  EXPECT_EQ(r["ejemplos"], Json::parse(R"(["b.wav", "c.wav", "roto.wav", "d.wav"])"));
  // A recording lying directly in the picked folder counts under that folder's own name.
  EXPECT_EQ(r["aparatos"], Json::parse(R"(["Zoom1", "Zoom2", "grabadora"])"));
  // Seven readable recordings of 2 s, as whole seconds over the estimate's range.
  const Json& rango = config::ESTIMADO().at("rango");
  // Seven times 2 s is 14 s, or 0.233 minutes; times 9.05 that gives about 2.11. The unreadable
  // file adds no time. The range then widens the figure, rounded down at the low end and up at the
  // high end.
  const double s = 7 * 2.0 / 60.0 * 9.05;
  EXPECT_EQ(r["estimado_s"], Json::array({static_cast<long long>(std::floor(s * rango[0].get<double>())),
                                          static_cast<long long>(std::ceil(s * rango[1].get<double>()))}));
  EXPECT_LT(r["estimado_s"][0].get<long long>(), r["estimado_s"][1].get<long long>());
  EXPECT_EQ(cambios_hasta_ahora(), std::set<std::string>{});

  // A folder that does not exist and a path that is a file both count as nothing found, with exit
  // code 0.
  for (const fs::path& nada : {raiz() / "no_hay", g / "toma.WAV"}) {
    auto v = correr({"contar-audio", "--carpeta", nada.string()});
    ASSERT_EQ(v.codigo, 0) << v.error;
    EXPECT_EQ(herramientas::volcar(v.resultado()), R"({"n": 0, "ejemplos": [], "aparatos": [], "estimado_s": [0, 0]})");
  }
}

TEST_F(Preparacion, ContarAudioSigueElOrdenPorPartesDelListado) {
  const fs::path g = raiz() / "orden";
  for (const char* f : {"a/x.wav", "a.wav", "A/c.wav", "b.WAV", ".oculto/t.wav", "._b.wav", "respaldo/r.wav",
                        "dia1/Respaldo/t.wav"}) {
    fs::create_directories((g / f).parent_path());
    escribir(g / f, "no es audio");
  }
  // A link back to the root of the search: following it would raise the count above six or never
  // end.
  fs::create_symlink(g, g / "a" / "bucle");
  auto c = correr({"contar-audio", "--carpeta", g.string()});
  ASSERT_EQ(c.codigo, 0) << c.error;
  // Two of the eight are left out: the "._" twin and the one under "respaldo". "Respaldo" with a
  // capital is not a program folder, and a folder whose name starts with a dot is still searched.
  EXPECT_EQ(c.resultado()["n"], 6);
  // Paths are ordered part by part, so "a/x.wav" precedes "a.wav" because "a" is shorter than
  // "a.wav". Compared as plain text they would swap, since "." sorts before "/".
  EXPECT_EQ(c.resultado()["ejemplos"], Json::parse(R"(["t.wav", "c.wav", "x.wav", "a.wav"])"));
}

TEST_F(Preparacion, FrasesSinProyectoConListaPropiaYConArchivoIlegible) {
  auto sin = correr({"frases"});
  ASSERT_EQ(sin.codigo, 0) << sin.error;
  Json r = sin.resultado();
  EXPECT_EQ(claves(r), (std::vector<std::string>{"frases", "propias", "sugeridas"}));
  EXPECT_EQ(r["frases"].size(), 9u);
  EXPECT_EQ(r["frases"][0], "felicidades");
  EXPECT_EQ(r["propias"], false);
  EXPECT_EQ(r["sugeridas"].size(), 12u);
  EXPECT_EQ(r["sugeridas"][11], "lejaim");

  const fs::path p = proyecto_nuevo();
  ASSERT_EQ(correr({"crear", "--proyecto", p.string(), "--nombre", "N", "--camara", "A=" + ev("CamaraA").string(),
                    "--frases", ""}).codigo, 0);
  r = correr({"frases", "--proyecto", p.string()}).resultado();
  EXPECT_EQ(r["frases"], Json::array());
  // An empty list saved by the user is still the user's own, and does not bring back the default
  // phrases.
  EXPECT_EQ(r["propias"], true);

  escribir(p / "frases_clave.json", "{roto");
  antes_ = foto(raiz());
  auto ilegible = correr({"frases", "--proyecto", p.string()});
  r = ilegible.resultado();
  // With an unreadable file the default phrases are shown, yet "propias" stays true because the
  // project does have a file.
  EXPECT_EQ(r["frases"], sin.resultado()["frases"]);
  EXPECT_EQ(r["propias"], true);
  EXPECT_EQ(cambios_hasta_ahora(), std::set<std::string>{}) << "the unreadable phrase file is not rewritten";

  // A project folder that does not exist is answered like no project at all, with the defaults and
  // no error.
  r = correr({"frases", "--proyecto", (raiz() / "no_hay").string()}).resultado();
  EXPECT_EQ(r["propias"], false);
  EXPECT_EQ(r["frases"].size(), 9u);
}

TEST_F(Preparacion, DecidirDiscursosGuardaLasRespuestas) {
  const fs::path p = proyecto_nuevo();
  ASSERT_EQ(correr({"crear", "--proyecto", p.string(), "--nombre", "N", "--camara", "A=" + ev("CamaraA").string()}).codigo, 0);
  antes_ = foto(raiz());
  const fs::path archivo = p / "speech_overrides.json";
  struct Paso {
    std::string decisiones;
    long long decididos;
  };
  // Any JSON value is taken as yes or no: 1, [1] and even the text "no" become true, while 0, an
  // empty text and {} become false. Null withdraws an answer. The count is of all stored answers,
  // running 1, 5, 5, 4, 6.
  const std::vector<Paso> pasos = {
      {R"({"/v/a.mp4": true})", 1},
      {R"({"/v/b.mp4": 1, "/v/c.mp4": "no", "/v/d.mp4": 0, "/v/e.mp4": ""})", 5},
      {R"({"/v/a.mp4": false})", 5},              // changed in place
      {R"({"/v/b.mp4": null, "/v/zz.mp4": null})", 4},  // withdrawn; one never answered
      {R"({"/v/b.mp4": [1], "/v/canción.mp4": {}})", 6},  // answered again: to the end
  };
  for (const auto& paso : pasos) {
    auto c = correr({"decidir-discursos", "--proyecto", p.string(), "--decisiones", paso.decisiones});
    ASSERT_EQ(c.codigo, 0) << paso.decisiones << c.error;
    EXPECT_EQ(c.resultado(), Json({{"decididos", paso.decididos}})) << paso.decisiones;
  }
  // The exact bytes pin the order as well: "a" kept its place when changed, while "b", withdrawn
  // and answered again, moved behind "e". Non-ASCII letters are escaped here, unlike in dias.json.
  EXPECT_EQ(leer(archivo),
            "{\n  \"version\": 1,\n  \"files\": {\n    \"/v/a.mp4\": false,\n    \"/v/c.mp4\": true,\n"
            "    \"/v/d.mp4\": false,\n    \"/v/e.mp4\": false,\n    \"/v/b.mp4\": true,\n    \"/v/canci\\u00f3n.mp4\": false\n  }\n}");
  EXPECT_EQ(cambios_hasta_ahora(), std::set<std::string>{"+" + rel(archivo)});

  // Decisions read from a file named by the option.
  const fs::path d = raiz() / "decisiones.json";
  escribir(d, R"({"/v/c.mp4": null})");
  auto c = correr({"decidir-discursos", "--proyecto", p.string(), "--decisiones", d.string()});
  // Six answers were stored and the file withdraws one, leaving five.
  EXPECT_EQ(c.resultado(), Json({{"decididos", 5}}));
}

TEST_F(Preparacion, DecidirDiscursosNoPierdeRespuestasAnteEntradaMala) {
  const fs::path p = proyecto_nuevo();
  ASSERT_EQ(correr({"crear", "--proyecto", p.string(), "--nombre", "N", "--camara", "A=" + ev("CamaraA").string()}).codigo, 0);
  const fs::path archivo = p / "speech_overrides.json";
  // Stores a valid answer first, so that the bad input below has something it could lose.
  ASSERT_EQ(correr({"decidir-discursos", "--proyecto", p.string(), "--decisiones", R"({"/v/a.mp4": true})"}).codigo, 0);
  antes_ = foto(raiz());
  for (const char* malo : {"[]", "{roto", "\"texto\""}) {
    auto c = correr({"decidir-discursos", "--proyecto", p.string(), "--decisiones", malo});
    EXPECT_EQ(c.codigo, 1) << malo;
    EXPECT_EQ(c.codigo_error(), "interno") << malo;
  }
  // The same command with --poner reports bad input under a different code from --decisiones.
  for (const char* malo : {"{}", "no es json"}) {
    auto c = correr({"decidir-discursos", "--proyecto", p.string(), "--poner", malo});
    EXPECT_EQ(c.codigo_error(), "discurso_invalido") << malo;
  }
  EXPECT_EQ(cambios_hasta_ahora(), std::set<std::string>{});

  // A stored file that cannot be read is never rewritten.
  for (const char* roto : {"{\"version\": 1, \"files\": {", "[1, 2]", "{\"version\": 1, \"files\": [\"/v/a.mp4\"]}"}) {
    escribir(archivo, roto);
    auto c = correr({"decidir-discursos", "--proyecto", p.string(), "--decisiones", R"({"/v/b.mp4": true})"});
    EXPECT_EQ(c.codigo_error(), "proyecto_danado") << roto;
    // The three stored texts are cut-off JSON, a list at the top, and a list under "files"; each
    // must survive byte for byte, valid JSON or not.
    EXPECT_EQ(leer(archivo), roto);
  }

  auto movido = correr({"decidir-discursos", "--proyecto", (raiz() / "no_hay").string(), "--decisiones", "{}"});
  EXPECT_EQ(movido.codigo_error(), "proyecto_movido");
  // A folder that exists without a manifest gets a different code from a folder that is gone.
  auto sin_manifiesto = correr({"decidir-discursos", "--proyecto", ev("Vacia").string(), "--decisiones", "{}"});
  EXPECT_EQ(sin_manifiesto.codigo_error(), "proyecto_inexistente");
  EXPECT_FALSE(fs::exists(ev("Vacia") / "speech_overrides.json"));
  // Exactly one of --decisiones and --poner is required: giving both or neither is a usage error
  // with code 2, not the 1 of bad content.
  EXPECT_EQ(correr({"decidir-discursos", "--proyecto", p.string(), "--decisiones", "{}", "--poner", "[]"}).codigo, 2);
  EXPECT_EQ(correr({"decidir-discursos", "--proyecto", p.string()}).codigo, 2);
}

}  // namespace
