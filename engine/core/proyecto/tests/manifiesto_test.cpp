/*
 * Exercises the project manifest, proyecto.json, from creation through reading, key updates, job
 * and timing records, to two processes writing at once. The tests act on a scratch folder through
 * the `proyecto` functions, then compare the returned Json, the text on disk or the error code.
 * Reading may complete a manifest in memory yet leaves the file as it was; an update saves what
 * was completed. Key order and number format matter as much as values, because files and key lists
 * are compared literally. Where a result depends on the time, the clock is injected and the
 * fixture fixes the zone.
 */
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "ayuda.h"
#include "plataforma/subproceso.h"
#include "proyecto/comun.h"
#include "proyecto/discos.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "proyecto/revision_carpetas.h"
#include "proyecto/solo.h"
#include "proyecto/servicios.h"

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

constexpr double kCreado = 1716048131.0;  // 2024-05-18T16:02:11 UTC

// Replaces every `de` in `s` by `a`. The search resumes after the inserted text, so an `a` that
// contains `de` is not expanded again and the loop ends. `de` must not be empty: an empty needle
// is found at every position and the loop would never finish.
std::string reemplazar(std::string s, const std::string& de, const std::string& a) {
  for (size_t i = s.find(de); i != std::string::npos; i = s.find(de, i + a.size())) s.replace(i, de.size(), a);
  return s;
}

class ProyectoManifiesto : public ::testing::Test {
 protected:
  // `desde` is written as a date without a zone, so the expected text holds on every machine only
  // if local time is UTC. tzset() makes the C library take up the new TZ.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // gtest builds a new fixture for each test, so no test sees another's files; RegistrarTiempo
  // relies on the folder starting empty.
  Carpeta c;
};

TEST_F(ProyectoManifiesto, CrearEscribeElArchivoExacto) {
  const std::string C = c.ruta().string();
  // A/CLIP holds two videos, one of them nested and with an upper-case extension, plus a text file
  // that must not count.
  for (const char* f : {"A/CLIP/a1.mp4", "A/CLIP/sub/a2.MOV", "A/CLIP/nota.txt", "B/CLIP/b1.mp4", "B/CLIP/b2.mp4"})
    prueba::escribir(c / f, "x");
  proyecto::OpcionesCrear o;
  o.dias = Json{{"2024-05-18", "boda"}};
  o.secuencia = "vertical";
  o.escalar = 1;
  o.discursos = false;
  o.precision = "fina";
  o.previa = 1;
  o.audio = C + "/audio";
  o.audio_archivos = {C + "/audio/a.wav"};
  // The keys are camera folders. An empty list stands for the whole folder, a filled one for just
  // those files: 2 from A/CLIP and 1 from B/CLIP make the 3 checked below. The third camera's
  // folder does not exist and adds none.
  o.solo = Json{{C + "/A/CLIP", Json::array()}, {C + "/B/CLIP", Json::array({C + "/B/CLIP/b1.mp4"})}};
  o.reloj = [] { return kCreado; };
  const fs::path dir = c / "nuevo/proyecto";
  Json p = proyecto::crear(dir, "Boda Ana y José",
                           {{"Cam", C + "/A/CLIP"}, {"Cam", C + "/B/CLIP"}, {"Cámara ñ", "/sin/disco/DCIM"}}, o);
  // The stored file has @C@ wherever the scratch path goes, since that path differs between runs.
  const std::string esperado = reemplazar(prueba::leer(fs::path(PROYECTO_DATOS) / "creado.json"), "@C@", C);
  EXPECT_EQ(prueba::leer(dir / "proyecto.json"), esperado);
  // crear must return just what it saved, down to key order and number format, so a caller need
  // not read the file again.
  EXPECT_EQ(herramientas::volcar(p, herramientas::kFormaIndent2Utf8), esperado);
  // The count narrows the loose-file camera: B/CLIP counts its one chosen file, A/CLIP (an
  // empty list) all of its own.
  EXPECT_EQ(p["videos_total"], 3);
}

// Two projects over one camera folder, read in turns in one process: each counts and lists that
// folder by its own loose-file list (the first made of one file, the second of the whole folder).
TEST_F(ProyectoManifiesto, DosProyectosVenCadaUnoSusCamarasSueltas) {
  const std::string cam = (c / "CLIP").string();
  for (const char* f : {"CLIP/a.mp4", "CLIP/b.mp4", "CLIP/dia2/c.mp4"}) prueba::escribir(c / f, "x");
  auto proyecto_de = [&](const std::string& nombre, const Json& camara) {
    const fs::path d = c / nombre;
    // An older manifest without `videos_total`: every read counts the footage.
    prueba::escribir(d / "proyecto.json", herramientas::volcar(Json{{"camaras", Json::array({camara})}}));
    return d;
  };
  const fs::path suelto = proyecto_de("suelto", {{"nombre", "A"}, {"carpeta", cam}, {"archivos", {cam + "/dia2/c.mp4"}}});
  const fs::path entero = proyecto_de("entero", {{"nombre", "A"}, {"carpeta", cam}});
  auto videos = [](const fs::path& d) {
    std::vector<std::string> r;
    for (const auto& v : proyecto::videos_de_medios(d)) r.push_back(fs::path(v.ruta).filename().string());
    // The listing order is not under test; sorting keeps the comparison independent of it.
    std::sort(r.begin(), r.end());
    return r;
  };
  // The second round matters: a count or listing remembered by folder path alone would pass the
  // first read of one project and then leak into the other.
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    EXPECT_EQ(proyecto::leer(suelto)["videos_total"], 1) << vuelta;
    EXPECT_EQ(proyecto::leer(entero)["videos_total"], 3) << vuelta;
    EXPECT_EQ(videos(suelto), std::vector<std::string>{"c.mp4"}) << vuelta;
    EXPECT_EQ(videos(entero), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"})) << vuelta;
  }
  // Inspecting the folder sees the list it is given, whatever project was read before.
  proyecto::leer(suelto);
  EXPECT_EQ(proyecto::inspeccionar({cam}, {}, {})["carpetas"][0]["archivos"], 3);
  const Json lista = Json::array({{{"carpeta", cam}, {"archivos", {cam + "/a.mp4"}}}});
  // camaras_sueltas turns an array of camera objects into the form that inspeccionar takes. With
  // a.mp4 alone in the list, the same folder of three videos counts 1.
  EXPECT_EQ(proyecto::inspeccionar({cam}, solo::camaras_sueltas(lista), {})["carpetas"][0]["archivos"], 1);
}

TEST_F(ProyectoManifiesto, CrearSobreUnaCarpetaConArchivosYRecrear) {
  prueba::escribir(c / ".DS_Store", "");
  prueba::escribir(c / "b.txt", "");
  fs::create_directories(c / "A");
  Json p = proyecto::crear(c.ruta(), "P", {});
  // Hidden files and subfolders are recorded too, and the names come in byte order: '.' before 'A'
  // before 'b'.
  EXPECT_EQ(p["contenido_previo"], Json::array({".DS_Store", "A", "b.txt"}));
  // Fills the manifest with a job, a timing and two notes, so that the second crear has something
  // to drop.
  proyecto::marcar_trabajo(c.ruta(), "analizar", "ok");
  proyecto::registrar_tiempo(c.ruta(), "analizar", 5);
  proyecto::anotar(c.ruta(), Json{{"visor_en_pausa", true}, {"interfaz", "en"}});
  prueba::escribir(c / "nuevo.txt", "");
  Json q = proyecto::crear(c.ruta(), "P2", {});
  // The earlier list is carried over, not taken again: a new listing would include nuevo.txt and
  // proyecto.json itself.
  EXPECT_EQ(q["contenido_previo"], p["contenido_previo"]);
  for (const char* k : {"trabajo", "visor_en_pausa", "interfaz"}) EXPECT_FALSE(q.contains(k)) << k;
  // Timings restart as an empty object, while the job and the notes disappear as keys.
  EXPECT_EQ(q["tiempos"], Json::object());
}

TEST_F(ProyectoManifiesto, CrearRechazaArgumentosSinEscribir) {
  struct Caso {
    proyecto::OpcionesCrear o;
    std::string texto;
  };
  std::vector<Caso> casos(3);
  casos[0].o.precision = "ultra";
  casos[0].texto = "precision: ultra";
  // /cam is a real camera, so the message leaves it out. The other two are given as b, a and must
  // be named in sorted order.
  casos[1].o.solo = Json{{"/x/b", Json::array({"/x/b/1.mp4"})}, {"/x/a", Json::array()}, {"/cam", Json::array()}};
  casos[1].texto = "--solo de carpetas que no son cámaras: ['/x/a', '/x/b']";
  casos[2].o.audio_archivos = {"/a/1.wav"};
  casos[2].texto = "--audio-archivos sin --audio";
  for (const auto& caso : casos) {
    const fs::path dir = c / "p";
    try {
      proyecto::crear(dir, "P", {{"Cam", "/cam"}}, caso.o);
      ADD_FAILURE() << caso.texto;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), caso.texto);
    }
    // The arguments are checked before the project folder is made, so a refused call leaves
    // nothing behind.
    EXPECT_FALSE(fs::exists(dir));
  }
  // A damaged manifest stops a re-creation before anything is written.
  prueba::escribir(c / "proyecto.json", "{roto");
  // A damaged file raises ErrorMotor, unlike the bad arguments above, which raise
  // std::invalid_argument.
  EXPECT_THROW(proyecto::crear(c.ruta(), "P", {}), eventos::ErrorMotor);
  EXPECT_EQ(prueba::leer(c / "proyecto.json"), "{roto");
}

TEST_F(ProyectoManifiesto, LeerTablaDeErrores) {
  struct Caso {
    const char* nombre;
    std::string contenido;  // "" with dir=true makes proyecto.json a folder
    const char* codigo;     // nullptr: read fine
  };
  // `contrato` must be an integer: true, 1.0 and "1" are damage, while a missing one or 0 is
  // accepted. 2 is already too new, and so is 18446744073709551615, the largest unsigned 64-bit
  // value, which would turn into -1 if forced into a signed one. Each camera needs a text `nombre`
  // and a text `carpeta`, but the folder need not exist.
  const std::vector<Caso> casos{
      {"vacío", "", "proyecto_danado"},
      {"no es JSON", "{\"camaras\": [", "proyecto_danado"},
      {"UTF-8 roto", "{\"camaras\": [], \"nombre\": \"\xff\xfe\"}", "proyecto_danado"},
      {"lista", "[]", "proyecto_danado"},
      {"contrato 2", R"({"contrato": 2, "camaras": []})", "proyecto_nuevo"},
      {"contrato enorme", R"({"contrato": 18446744073709551615, "camaras": []})", "proyecto_nuevo"},
      {"contrato true", R"({"contrato": true, "camaras": []})", "proyecto_danado"},
      {"contrato 1.0", R"({"contrato": 1.0, "camaras": []})", "proyecto_danado"},
      {"contrato texto", R"({"contrato": "1", "camaras": []})", "proyecto_danado"},
      {"sin camaras", R"({"contrato": 1})", "proyecto_danado"},
      {"camaras objeto", R"({"camaras": {}})", "proyecto_danado"},
      {"cámara no objeto", R"({"camaras": ["/x"]})", "proyecto_danado"},
      {"carpeta numérica", R"({"camaras": [{"nombre": "A", "carpeta": 3}]})", "proyecto_danado"},
      {"cámara sin nombre", R"({"camaras": [{"carpeta": "/x/A"}]})", "proyecto_danado"},
      {"nombre numérico", R"({"camaras": [{"nombre": 7, "carpeta": "/x/A"}]})", "proyecto_danado"},
      {"sin contrato", R"({"camaras": [{"nombre": "A", "carpeta": "/no/existe"}]})", nullptr},
      {"contrato 0", R"({"contrato": 0, "camaras": []})", nullptr},
  };
  for (const auto& caso : casos) {
    Carpeta d;
    prueba::escribir(d / "proyecto.json", caso.contenido);
    try {
      proyecto::leer(d.ruta());
      EXPECT_EQ(caso.codigo, nullptr) << caso.nombre;
    } catch (const eventos::ErrorMotor& e) {
      // The ASSERT leaves the test here, because the next line must not compare a string with a
      // null pointer.
      ASSERT_NE(caso.codigo, nullptr) << caso.nombre << ": " << e.codigo();
      EXPECT_EQ(e.codigo(), caso.codigo) << caso.nombre;
    }
    // Accepted or refused, a manifest is never rewritten by reading it.
    EXPECT_EQ(prueba::leer(d / "proyecto.json"), caso.contenido) << caso.nombre;
  }
}

TEST_F(ProyectoManifiesto, LeerCarpetaAusenteUArchivoQueEsCarpeta) {
  fs::create_directories(c / "dir/proyecto.json");
  // Gives the error code, or "leído" if the read succeeds. Without `discos` the default disks
  // apply.
  auto codigo = [](const fs::path& d, const proyecto::Discos& discos = {}) {
    try {
      proyecto::leer(d, discos);
    } catch (const eventos::ErrorMotor& e) {
      return e.codigo();
    }
    return std::string("leído");
  };
  // Three distinct failures: proyecto.json is there but is a folder, the folder has no
  // proyecto.json, and the folder itself is missing.
  EXPECT_EQ(codigo(c / "dir"), "proyecto_danado");
  EXPECT_EQ(codigo(c.ruta()), "proyecto_inexistente");
  EXPECT_EQ(codigo(c / "borrado"), "proyecto_movido");
  // A removable volume that is not connected, and the same volume connected.
  fs::create_directories(c / "vol/KINGSTON");
  bool conectado = false;
  proyecto::Discos discos;
  discos.raices = {c / "vol"};
  // `conectado` is captured by reference, so setting it later plugs the volume in without building
  // `discos` again.
  discos.es_montaje = [&](const fs::path& p) { return p == "/" || (conectado && p == c / "vol/KINGSTON"); };
  // The volume's directory exists but is not a mount point, so the disk is reported, not the
  // project. The next check has no directory at all and gets the same answer.
  EXPECT_EQ(codigo(c / "vol/KINGSTON/boda", discos), "disco_proyecto");
  EXPECT_EQ(codigo(c / "vol/GONE/boda", discos), "disco_proyecto");
  EXPECT_EQ(codigo(c / "vol/GONE/boda"), "proyecto_movido") << "this system's disks have no such volume";
  conectado = true;
  // Once the volume is mounted, the missing folder is the project's own problem.
  EXPECT_EQ(codigo(c / "vol/KINGSTON/boda", discos), "proyecto_movido");
}

TEST_F(ProyectoManifiesto, LeerCompletaEnMemoriaYLasActualizacionesLoGuardan) {
  prueba::escribir(c / "A/x.mp4", "x");
  const std::string texto = R"({"contrato": 0, "camaras": [{"nombre": "A", "carpeta": ")" + (c / "A").string() + R"("}]})";
  prueba::escribir(c / "proyecto.json", texto);
  Json p = proyecto::leer(c.ruta());
  // A manifest without `nombre` takes the name of its folder.
  EXPECT_EQ(p["nombre"], c.ruta().filename().string());
  EXPECT_EQ(p["videos_total"], 1);
  EXPECT_EQ(prueba::leer(c / "proyecto.json"), texto);  // reading writes nothing
  // Forgetting a key that is not there still saves the manifest, and with it the values that
  // reading had filled in.
  proyecto::olvidar(c.ruta(), "no_esta");
  Json q = herramientas::leer_json(c / "proyecto.json");
  std::vector<std::string> claves;
  for (const auto& [k, _] : q.items()) claves.push_back(k);
  // Completed keys go after the existing ones, whose order does not change.
  EXPECT_EQ(claves, (std::vector<std::string>{"contrato", "camaras", "nombre", "videos_total"}));
}

TEST_F(ProyectoManifiesto, AnotarConservaLugarYOlvidarQuita) {
  proyecto::crear(c.ruta(), "P", {});
  proyecto::anotar(c.ruta(), Json{{"idioma", "en"}, {"armado_ok", false}, {"interfaz", "es"}});
  proyecto::olvidar(c.ruta(), "editor");
  Json p = herramientas::leer_json(c / "proyecto.json");
  std::vector<std::string> claves;
  for (const auto& [k, _] : p.items()) claves.push_back(k);
  // `idioma` keeps the sixth place it had at creation; keys new to the manifest go to the end in
  // the order given.
  EXPECT_EQ(claves[5], "idioma");
  EXPECT_EQ(p["idioma"], "en");
  EXPECT_EQ(std::vector<std::string>(claves.end() - 2, claves.end()), (std::vector<std::string>{"armado_ok", "interfaz"}));
  EXPECT_FALSE(p.contains("editor"));
}

TEST_F(ProyectoManifiesto, MarcarTrabajo) {
  proyecto::crear(c.ruta(), "P", {});
  const long long pid = ::getpid();
  auto registro = [&] { return herramientas::leer_json(c / "proyecto.json")["trabajo"]; };
  auto base = [&](const char* estado) {
    return Json{{"comando", "armar"}, {"estado", estado}, {"pid", pid}, {"inicio", 1716048131},
                {"desde", "2024-05-18T16:02:11"}};
  };
  struct Caso {
    std::optional<double> avance;
    Json error;
    bool rapido;
    Json extra;  // keys expected after `desde`
  };
  const Json err{{"codigo", "interno"}, {"mensaje", {{"es", "x"}, {"en", "y"}}}};
  // Progress is kept to four decimals: 0.123456 becomes 0.1235 and 0.99996 becomes 1.0. A progress
  // of 0.0, an empty or null error and a false `rapido` add no key at all.
  const std::vector<Caso> casos{
      {std::nullopt, nullptr, false, Json::object()},
      {0.0, Json::object(), false, Json::object()},
      {0.123456, nullptr, false, Json{{"global", 0.1235}}},
      {0.99996, err, true, Json{{"global", 1.0}, {"error", err}, {"rapido", true}}},
      {std::nullopt, nullptr, false, Json::object()},  // "ok" after an error keeps no error
  };
  for (const auto& caso : casos) {
    // Each call replaces the whole record, so `error` and `rapido` from the fourth case must be
    // gone in the fifth, although the state is "error" in both.
    proyecto::marcar_trabajo(c.ruta(), "armar", "error", caso.avance, caso.error, caso.rapido, [] { return kCreado; });
    Json esperado = base("error");
    for (const auto& [k, v] : caso.extra.items()) esperado[k] = v;
    EXPECT_EQ(registro(), esperado);
  }
  // The file holds the shortest form of the rounded number.
  proyecto::marcar_trabajo(c.ruta(), "armar", "pausado", 0.99996);
  // The newline right after 1.0 shows that no key follows, and that the value is written as a
  // decimal, not as 1.
  EXPECT_NE(prueba::leer(c / "proyecto.json").find("\"global\": 1.0\n"), std::string::npos);
  // The time is rounded to the nearest second.
  proyecto::marcar_trabajo(c.ruta(), "analizar", "corriendo", std::nullopt, nullptr, false, [] { return kCreado + 0.6; });
  // 1716048131.6 gives 1716048132; cutting the fraction would leave 1716048131.
  EXPECT_EQ(registro()["inicio"], 1716048132);
}

TEST_F(ProyectoManifiesto, RegistrarTiempo) {
  proyecto::registrar_tiempo(c.ruta(), "armar", 3);  // no manifest: nothing
  EXPECT_TRUE(fs::is_empty(c.ruta()));
  proyecto::crear(c.ruta(), "P", {});
  proyecto::registrar_tiempo(c.ruta(), "armar", 12.34);
  EXPECT_EQ(herramientas::leer_json(c / "proyecto.json")["tiempos"], Json({{"armar", 12.3}}));
  proyecto::registrar_tiempo(c.ruta(), "armar", 0.04);
  proyecto::registrar_tiempo(c.ruta(), "analizar", 0.25);
  // 0.04 would round to 0.0 and does not replace the earlier 12.3. 0.25 lies exactly halfway and
  // goes to the even digit, 0.2.
  EXPECT_EQ(herramientas::leer_json(c / "proyecto.json")["tiempos"], Json({{"armar", 12.3}, {"analizar", 0.2}}));
  // An older manifest without `tiempos` gets it appended last.
  proyecto::olvidar(c.ruta(), "tiempos");
  proyecto::registrar_tiempo(c.ruta(), "discursos", 1.26);
  Json p = herramientas::leer_json(c / "proyecto.json");
  EXPECT_EQ(std::prev(p.end()).key(), "tiempos");
  EXPECT_EQ(p["tiempos"], Json({{"discursos", 1.3}}));
}

// Two processes update one manifest, each under its own key. An update built on a stale copy would
// erase a step the other had just saved.
TEST_F(ProyectoManifiesto, DosProcesosNoPierdenActualizaciones) {
  proyecto::crear(c.ruta(), "P", {});
  const fs::path barrera = c / "ya";
  std::vector<plataforma::Proceso> hijos;
  for (const char* clave : {"a", "b"})
    hijos.push_back(plataforma::Proceso::lanzar(
        {PROYECTO_AYUDANTE, "actualizar", c.ruta().string(), barrera.string(), "200", clave}, prueba::con_salida()));
  // The barrier file appears after both children are launched, so that their updates can overlap.
  prueba::escribir(barrera, "");
  for (auto& h : hijos) {
    // The output is read to its end before waiting, so a child cannot block on a full pipe while
    // the parent waits for it.
    EXPECT_EQ(plataforma::leer_todo(h.fd_salida()), "ok\n");
    EXPECT_EQ(h.esperar(), 0);
  }
  Json p = proyecto::leer(c.ruta());
  for (const char* clave : {"a", "b"}) {
    EXPECT_EQ(p[clave], 200) << clave;
    Json esperada = Json::array();
    // Every step from 0 to 199 must be there in order; one lost update would leave a hole.
    for (int i = 0; i < 200; ++i) esperada.push_back(i);
    EXPECT_EQ(p[std::string(clave) + "_lista"], esperada) << clave;
  }
}

}  // namespace
