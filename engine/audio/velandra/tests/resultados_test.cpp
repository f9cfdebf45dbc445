/*
 * Tests the life of velandra.json, the stored audio measurements of a project. Saving copies the
 * previous file into respaldo/ under a dated name, prunes old copies and writes through a
 * temporary, so a failed write leaves the old content. The readers turn a missing, broken or
 * unsupported file into empty records, and ya_medido sets stricter conditions before a past
 * measurement is reused. Avisos takes over the process-wide log while alive and Reloj supplies
 * backup times, which makes warnings and file names predictable. Writers that share a project must
 * read, change and save inside one con_cerrojo_resultados call.
 */
#include "herramientas/registro.h"
#include "velandra/resultados.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "prueba/carpeta.h"
#include "velandra/registro.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, which the byte-for-byte comparisons depend on.
std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Directory order is unspecified, hence the sort before comparing with fixed lists. With the error
// code, a folder that does not exist gives an empty list instead of an exception.
std::vector<std::string> nombres(const fs::path& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Warnings of the module's log channel while alive.
struct Avisos {
  std::vector<std::string> lineas;
  Avisos() {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("velandra", [this](Nivel n, const std::string& l) {
          if (n == Nivel::aviso) lineas.push_back(l);
        }));
  }
  // The installed callback holds this object's address, so it has to be removed before lineas goes
  // away. Removal clears the process-wide slot whoever filled it, so two of these must not
  // overlap.
  ~Avisos() { herramientas::fijar_registro_del_proceso({}); }
};

// Backup stamps one second apart from 2026-10-23 18:15:02 local time on.
struct Reloj {
  int segundos = 0;
  std::chrono::system_clock::time_point base;
  Reloj() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // std::tm counts months from 0, so 9 is October. The -1 in tm_isdst lets mktime work out
    // daylight saving for that date, which keeps the local hour at 18 in whatever zone the test
    // runs.
    t.tm_mon = 9;
    t.tm_mday = 23;
    t.tm_hour = 18;
    t.tm_min = 15;
    t.tm_sec = 2;
    t.tm_isdst = -1;
    base = std::chrono::system_clock::from_time_t(std::mktime(&t));
  }
  RelojRespaldos hora() {
    // The lambda reads segundos when it is called, so advancing the counter moves the time it
    // gives. It points to this Reloj, which must outlive it.
    return [this] { return base + std::chrono::seconds(segundos); };
  }
};

// A stored measurement as a save writes it: accents and ñ, NaN, whole numbers beside floats,
// nested objects in their own key order, empty objects and arrays.
constexpr const char* kDorado = R"({
  "version": 5,
  "carpeta_audio": "/Bodas/Peña y Andrés/Audio",
  "archivos": {
    "/Bodas/Peña y Andrés/Audio/MIC/004_260105.WAV": {
      "duracion_s": 900.0,
      "nivel_db": -23.5,
      "pico_db": NaN,
      "clase": "voz",
      "motivo": "",
      "necesita_transcripcion": false,
      "muestra_s": [
        120.0,
        30
      ],
      "segmentos": [
        [
          1.25,
          "¡Qué señal más clara, mamá!"
        ]
      ],
      "anclaje": {
        "epoch": 1761236102.5,
        "estado": "anclado",
        "metodos": [
          "texto",
          "gcc"
        ],
        "motivo": ""
      },
      "sincronia": {
        "estado": "fino",
        "epoch": 1761236102.51,
        "camaras": [
          "C0007"
        ],
        "detalle": {
          "C0007": {
            "estado": "fino",
            "ventanas": 24,
            "inliers": 24,
            "de": 24,
            "deriva_ppm": 12.0
          },
          "A001": {
            "estado": "aproximado",
            "ventanas": 3
          }
        },
        "por_clip": {}
      },
      "soundbites": []
    },
    "/Bodas/Peña y Andrés/Audio/MIC/004_260105_D.WAV": {
      "duracion_s": 900.0,
      "clase": "vacio",
      "duplicado_de": "/Bodas/Peña y Andrés/Audio/MIC/004_260105.WAV"
    }
  }
})";

TEST(Resultados, IdaYVueltaByteAByte) {
  prueba::Carpeta d;
  const Json dorado = herramientas::cargar(kDorado);
  const fs::path p = guardar_velandra(d.ruta(), dorado["archivos"], dorado["carpeta_audio"].get<std::string>());
  EXPECT_EQ(p, d / "velandra.json");
  // The saved text ends at the closing brace with no newline, and carries version 5 although the
  // call passed no version.
  EXPECT_EQ(leer(p), kDorado);
  EXPECT_EQ(leer(p).find("parcial"), std::string::npos);

  // What the reader gives back saves to the same bytes: order, types and NaN survive.
  const Json leido = leer_velandra(d.ruta());
  // Folder and version are read back from the file being replaced; both arguments are evaluated
  // before the save begins.
  guardar_velandra(d.ruta(), leido, carpeta_medida(d.ruta()).get<std::string>(), version_medida(d.ruta()));
  EXPECT_EQ(leer(p), kDorado);
  const auto& detalle = leido.begin().value()["sincronia"]["detalle"];
  EXPECT_EQ(detalle.begin().key(), "C0007");
  // 30 sits beside 120.0 in the same array: a reader that turned both into floats would write 30.0
  // and change the bytes.
  EXPECT_TRUE(leido.begin().value()["muestra_s"][1].is_number_integer());
}

TEST(Resultados, CabeceraSegunLosArgumentos) {
  prueba::Carpeta d;
  const Json fichas = {{"/a/x.wav", {{"clase", "voz"}}}};
  const struct {
    std::optional<std::string> carpeta;
    int version;
    bool parcial;
    std::string esperado;
  } casos[] = {
      {std::nullopt, 5, false, "{\n  \"version\": 5,\n  \"carpeta_audio\": null,\n  \"archivos\": {"},
      {"", 4, false, "{\n  \"version\": 4,\n  \"carpeta_audio\": null,\n  \"archivos\": {"},
      {"/a", 5, true, "{\n  \"version\": 5,\n  \"carpeta_audio\": \"/a\",\n  \"parcial\": true,\n  \"archivos\": {"},
  };
  // An absent folder and an empty one are both stored as null. The "parcial" key appears between
  // folder and records when the flag is set, and is left out rather than written as false.
  for (const auto& c : casos) {
    guardar_velandra(d.ruta() / "datos", fichas, c.carpeta, c.version, c.parcial);
    const std::string t = leer(d / "datos/velandra.json");
    EXPECT_EQ(t.substr(0, c.esperado.size()), c.esperado);
    EXPECT_NE(t.back(), '\n');
    // A partial file is read like a finished one.
    EXPECT_EQ(leer_velandra(d.ruta() / "datos"), fichas);
  }
}

TEST(Resultados, SieteGuardadosDejanCincoRespaldosFechados) {
  prueba::Carpeta d;
  Reloj reloj;
  d.escribir("respaldo/velandra.quitado.20200101-000000.json", "{\"archivos\": {\"viejo\": {}}}");
  d.escribir("respaldo/proyecto.20261023-181500.json", "{}");
  // The first save finds no velandra.json and so makes no backup. Seven saves therefore give six
  // dated copies, 18:15:03 to 18:15:08, and pruning to five drops 18:15:03.
  for (int i = 0; i < 7; ++i) {
    guardar_velandra(d.ruta(), Json{{"/a/" + std::to_string(i) + ".wav", {{"clase", "voz"}}}}, "/a", VERSION_RESULTADOS,
                     false, reloj.hora());
    if (i == 0) {
      EXPECT_EQ(nombres(d / "respaldo"), (std::vector<std::string>{"proyecto.20261023-181500.json",
                                                                   "velandra.quitado.20200101-000000.json"}));
    }
    // Backup names resolve to one second, so without this step the saves would all ask for the
    // same name.
    ++reloj.segundos;
  }
  // Saves 2…7 backed up saves 1…6 at seconds 1…6; the oldest dated one went, the detached file and
  // the other file's backup stay.
  EXPECT_EQ(nombres(d / "respaldo"),
            (std::vector<std::string>{"proyecto.20261023-181500.json", "velandra.20261023-181504.json",
                                      "velandra.20261023-181505.json", "velandra.20261023-181506.json",
                                      "velandra.20261023-181507.json", "velandra.20261023-181508.json",
                                      "velandra.quitado.20200101-000000.json"}));
  EXPECT_EQ(leer_velandra(d.ruta()).begin().key(), "/a/6.wav");
  // The detached file from 2020 sorts last by name, because "quitado" comes after the digits, yet
  // it is not the one chosen. Taking the last name in order would return "viejo" here.
  EXPECT_EQ(ultimo_respaldo(d.ruta()).begin().key(), "/a/5.wav");

  // A file detached after the last save is the newest backup.
  d.escribir("respaldo/velandra.quitado.20261023-181600.json", "{\"archivos\": {\"quitado\": {}}}");
  EXPECT_EQ(ultimo_respaldo(d.ruta()).begin().key(), "quitado");
  // Nor does a further save delete a detached file.
  guardar_velandra(d.ruta(), Json::object(), "/a", VERSION_RESULTADOS, false, reloj.hora());
  EXPECT_TRUE(fs::exists(d / "respaldo/velandra.quitado.20200101-000000.json"));
  EXPECT_TRUE(fs::exists(d / "respaldo/velandra.quitado.20261023-181600.json"));
}

TEST(Resultados, PodaSoloArchivosRegularesSinSeguirEnlaces) {
  prueba::Carpeta d, fuera;
  Reloj reloj;
  fuera.escribir("mio.json", "{}");
  fs::create_directories(d / "respaldo");
  // The link and the folder below carry well-formed backup names with the oldest stamps, so a
  // prune that went by name alone would pick them first.
  fs::create_symlink(fuera / "mio.json", d / "respaldo/velandra.20000101-000000.json");
  fs::create_directory(d / "respaldo/velandra.20000101-000001.json");
  for (int i = 0; i < 8; ++i, ++reloj.segundos)
    guardar_velandra(d.ruta(), Json::object(), "/a", VERSION_RESULTADOS, false, reloj.hora());
  EXPECT_TRUE(fs::exists(fuera / "mio.json"));
  EXPECT_TRUE(fs::is_symlink(d / "respaldo/velandra.20000101-000000.json"));
  EXPECT_TRUE(fs::is_directory(d / "respaldo/velandra.20000101-000001.json"));
  // Eight saves make seven backups, of which two are pruned. The link and the folder do not use up
  // places in the quota, so they come on top of it.
  EXPECT_EQ(nombres(d / "respaldo").size(), 2u + RESPALDOS_AUDIO);
}

TEST(Resultados, RespaldoFallidoEsUnAvisoYElGuardadoSigue) {
  prueba::Carpeta d;
  Avisos avisos;
  guardar_velandra(d.ruta(), Json::object(), "/a");
  // A plain file now holds the name of the backup folder, so the copy has nowhere to go. The first
  // save had nothing to back up, which is why a single warning is expected below.
  d.escribir("respaldo", "no soy una carpeta");
  guardar_velandra(d.ruta(), Json{{"/a/x.wav", {{"clase", "voz"}}}}, "/a");
  ASSERT_EQ(avisos.lineas.size(), 1u);
  EXPECT_EQ(avisos.lineas[0].rfind("no pude respaldar velandra.json: ", 0), 0u) << avisos.lineas[0];
  // The first save stored no records, so finding one shows that the second save reached the disk
  // despite the failed backup.
  EXPECT_EQ(leer_velandra(d.ruta()).size(), 1u);
}

TEST(Resultados, EscrituraFallidaConservaElArchivoAnterior) {
  prueba::Carpeta d;
  guardar_velandra(d.ruta(), Json{{"/a/viejo.wav", {{"clase", "voz"}}}}, "/a");
  const std::string antes = leer(d / "velandra.json");
  // The temporary cannot be made (a folder holds its name).
  d.escribir("velandra.json.tmp/x", "");
  EXPECT_ANY_THROW(guardar_velandra(d.ruta(), Json{{"/a/nuevo.wav", {}}}, "/a"));
  EXPECT_EQ(leer(d / "velandra.json"), antes);
  // Cleared so that the next failure can come from the folder's permissions alone.
  fs::remove_all(d / "velandra.json.tmp");
  // A folder that cannot be written (root writes anywhere).
  if (::geteuid() != 0) {
    fs::permissions(d.ruta(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_ANY_THROW(guardar_velandra(d.ruta(), Json{{"/a/nuevo.wav", {}}}, "/a"));
    // Deleting entries needs write permission on the folder, so it is given back before the test
    // ends.
    fs::permissions(d.ruta(), fs::perms::owner_all);
    EXPECT_EQ(leer(d / "velandra.json"), antes);
  }
}

TEST(Resultados, LectoresSegunLaVersion) {
  const Json archivos = {{"/a/x.wav", {{"clase", "voz"}}}};
  // Two readings of the same key. leer_velandra wants a real number with a supported whole value,
  // so 5.0 passes while 4.7, true and the string "5" give no records. version_medida is lenient:
  // it cuts 4.7 to 4, takes true as 1 and "5" as 5, gives 0 for a null or absent key, and falls
  // back to 5 for text that is not a number.
  const struct {
    const char* version;  // JSON text; nullptr: no key
    bool leible;
    int medida;
  } casos[] = {{"1", false, 1},   {"2", true, 2},     {"6", false, 6},   {nullptr, false, 0}, {"5.0", true, 5},
               {"\"5\"", false, 5}, {"4.7", false, 4}, {"true", false, 1}, {"null", false, 0},   {"\"cinco\"", false, 5}};
  for (const auto& c : casos) {
    prueba::Carpeta d;
    Json todo = Json::object();
    if (c.version) todo["version"] = herramientas::cargar(c.version);
    todo["carpeta_audio"] = "/a";
    todo["archivos"] = archivos;
    d.escribir("velandra.json", herramientas::volcar(todo));
    SCOPED_TRACE(c.version ? c.version : "(sin versión)");
    EXPECT_EQ(leer_velandra(d.ruta()), c.leible ? archivos : Json::object());
    EXPECT_EQ(version_medida(d.ruta()), c.medida);
    // The folder is reported whatever the version, even when the records are refused.
    EXPECT_EQ(carpeta_medida(d.ruta()), "/a");
  }
}

TEST(Resultados, ArchivoTruncadoOAusente) {
  prueba::Carpeta d;
  {
    // A missing file is an ordinary state and raises no warning, unlike the truncated one below.
    // The inner scope ends this Avisos before the next is built; its destructor would otherwise
    // disconnect the second.
    Avisos avisos;
    EXPECT_EQ(leer_velandra(d.ruta()), Json::object());
    EXPECT_EQ(version_medida(d.ruta()), 5);
    EXPECT_EQ(carpeta_medida(d.ruta()), nullptr);
    EXPECT_TRUE(avisos.lineas.empty());
  }
  d.escribir("velandra.json", std::string(kDorado).substr(0, 200));
  Avisos avisos;
  EXPECT_EQ(leer_velandra(d.ruta()), Json::object());
  ASSERT_EQ(avisos.lineas.size(), 1u);
  EXPECT_EQ(avisos.lineas[0].rfind("velandra.json ilegible: ", 0), 0u) << avisos.lineas[0];
  EXPECT_EQ(version_medida(d.ruta()), 5);
  EXPECT_EQ(carpeta_medida(d.ruta()), nullptr);
}

TEST(Resultados, EscritoresQueMezclanNoPierdenNada) {
  prueba::Carpeta d;
  guardar_velandra(d.ruta(), Json::object(), "/a");
  auto escritor = [&](const std::string& quien) {
    for (int i = 0; i < 15; ++i) {
      // The read belongs inside the lock together with the save. If it came before, one thread
      // could load the records, wait while the other saved, and then write back a copy without the
      // new entry. The keys a0 to a14 and b0 to b14 are distinct, so a count of 30 means no update
      // was lost.
      con_cerrojo_resultados(d.ruta(), [&] {
        Json f = leer_velandra(d.ruta());
        f[quien + std::to_string(i)] = Json{{"clase", "voz"}};
        guardar_velandra(d.ruta(), f, "/a");  // already under the lock: no second one
      });
    }
  };
  std::thread a(escritor, "a"), b(escritor, "b");
  a.join();
  b.join();
  EXPECT_EQ(leer_velandra(d.ruta()).size(), 30u);
}

TEST(Historia, EstadoYComparacion) {
  auto con = [](const char* estado) { return Json{{"sincronia", {{"estado", estado}}}}; };
  // An absent, null or empty state becomes "-", while an unknown word is passed through unchanged.
  EXPECT_EQ(_estado_sincronia(Json::object()), "-");
  EXPECT_EQ(_estado_sincronia(Json{{"sincronia", nullptr}}), "-");
  EXPECT_EQ(_estado_sincronia(con("")), "-");
  EXPECT_EQ(_estado_sincronia(con("futuro")), "futuro");

  // /a rises from aproximado to fino and /b falls the other way. The three equal ones are /d, fino
  // both times, /c, from no state to sin_medir, and /e, from an unknown state to none: those three
  // kinds rank the same, so moving between them is neither better nor worse.
  const Json antes = {{"/b", con("fino")},       {"/a", con("aproximado")}, {"/c", Json::object()},
                      {"/d", con("fino")},       {"/e", con("rarisimo")},   {"/perdido", con("fino")}};
  Json ahora = {{"/nuevo2", con("fino")}, {"/nuevo1", Json::object()}, {"/a", con("fino")},      {"/b", con("aproximado")},
                {"/c", con("sin_medir")},   {"/d", con("fino")},         {"/e", Json::object()}};
  ahora["/d"]["sincronia"]["deriva_ppm"] = 40.0;  // only the state counts
  const Json r = comparar_mediciones(antes, ahora);
  // Comparing the dumped text also pins the order of keys and lists: /nuevo1 comes before /nuevo2
  // although it was inserted second.
  EXPECT_EQ(r.dump(), Json({{"mejoraron", {{"/a", "aproximado", "fino"}}},
                            {"empeoraron", {{"/b", "fino", "aproximado"}}},
                            {"iguales", 3},
                            {"nuevos", {"/nuevo1", "/nuevo2"}},
                            {"perdidos", {"/perdido"}}})
                          .dump());
  EXPECT_EQ(comparar_mediciones(Json::object(), Json::object()).dump(),
            R"({"mejoraron":[],"empeoraron":[],"iguales":0,"nuevos":[],"perdidos":[]})");
}

TEST(Historia, UltimoRespaldoRotoNoBuscaOtro) {
  prueba::Carpeta d;
  EXPECT_EQ(ultimo_respaldo(d.ruta()), Json::object());
  d.escribir("respaldo/velandra.20261023-181502.json", "{\"archivos\": {\"/a\": {}}}");
  EXPECT_EQ(ultimo_respaldo(d.ruta()), Json({{"/a", Json::object()}}));
  // One second newer than the good backup and cut short. The result is empty rather than the older
  // records, so a comparison is not silently made against an earlier measurement.
  d.escribir("respaldo/velandra.20261023-181503.json", "{\"archivos\": ");
  EXPECT_EQ(ultimo_respaldo(d.ruta()), Json::object());
}

// A finished version-5 measurement of /audio with two classified files.
struct Medido {
  prueba::Carpeta d;
  Json todo;
  std::vector<fs::path> hoy{"/audio/MIC/001.WAV", "/audio/MIC/002.WAV"};
  Medido() {
    todo = {{"version", 5},
            {"carpeta_audio", "/audio"},
            {"archivos",
             {{"/audio/MIC/001.WAV",
               {{"clase", "voz"},
                {"anclaje", {{"estado", "anclado"}}},
                {"sincronia", {{"estado", "fino"}, {"modo", "entrevista"}, {"por_clip", {{"/v/C1.MP4", {{"ok", true}, {"pos_s", 3.0}}}}}}}}},
              {"/audio/MIC/002.WAV", {{"clase", "sin_voz"}}}}}};
  }
  Json probar(const std::string& carpeta = "/audio") {
    d.escribir("velandra.json", herramientas::volcar(todo, herramientas::kFormaIndent2Utf8));
    return ya_medido(d.ruta(), carpeta, [this](const fs::path& c) {
      EXPECT_EQ(c, "/audio");
      return hoy;
    });
  }
};

TEST(Historia, YaMedidoReusaSoloLoQueSigueValiendo) {
  {
    // The untouched fixture is reused whole, including the sin_voz record that has no sincronia.
    // This is the baseline for the table below.
    Medido m;
    EXPECT_EQ(m.probar(), m.todo["archivos"]);
  }
  {
    Medido m;  // version 4 whose voice record closed in one-take mode: not placed by position
    m.todo["version"] = 4;
    EXPECT_EQ(m.probar(), m.todo["archivos"]);
  }
  // A row alters one thing in that accepted fixture, so an empty result points to that change.
  // Reuse is stricter than reading: leer_velandra accepts version 2 and partial files, while here
  // version 3 and a partial one are refused.
  const struct {
    const char* caso;
    std::function<void(Medido&)> cambiar;
    std::string carpeta = "/audio";
  } mutaciones[] = {
      {"versión 3", [](Medido& m) { m.todo["version"] = 3; }},
      {"parcial", [](Medido& m) { m.todo["parcial"] = true; }},
      {"carpeta escrita con separador final", [](Medido&) {}, "/audio/"},
      {"carpeta guardada nula", [](Medido& m) { m.todo["carpeta_audio"] = nullptr; }},
      {"archivos vacío", [](Medido& m) { m.todo["archivos"] = Json::object(); }},
      {"sin clase", [](Medido& m) { m.todo["archivos"]["/audio/MIC/002.WAV"].erase("clase"); }},
      {"clip pendiente",
       [](Medido& m) { m.todo["archivos"]["/audio/MIC/001.WAV"]["sincronia"]["por_clip"]["/v/C1.MP4"]["pendiente"] = true; }},
      {"versión 4 por posición",
       [](Medido& m) {
         m.todo["version"] = 4;
         // Without "modo" the voice record counts as placed by position, which is not reused from
         // version 4. The accepted version 4 case above differs just in keeping that key.
         m.todo["archivos"]["/audio/MIC/001.WAV"]["sincronia"].erase("modo");
       }},
      {"archivo nuevo", [](Medido& m) { m.hoy.push_back("/audio/MIC/003.WAV"); }},
      {"archivo quitado", [](Medido& m) { m.hoy.pop_back(); }},
      {"archivo renombrado", [](Medido& m) { m.hoy.back() = "/audio/MIC/002b.WAV"; }},
      {"sin carpeta de audio", [](Medido&) {}, ""},
  };
  for (const auto& c : mutaciones) {
    // A new fixture per row keeps one change from carrying over into the next.
    Medido m;
    c.cambiar(m);
    EXPECT_EQ(m.probar(c.carpeta), Json::object()) << c.caso;
  }
  // No file, and a file that is not JSON.
  auto nada = [](const fs::path&) { return std::vector<fs::path>{}; };
  Medido m;
  EXPECT_EQ(ya_medido(m.d.ruta(), "/audio", nada), Json::object());
  m.d.escribir("velandra.json", "{\"version\": 5,");
  EXPECT_EQ(ya_medido(m.d.ruta(), "/audio", nada), Json::object());
}

}  // namespace
}  // namespace velandra
