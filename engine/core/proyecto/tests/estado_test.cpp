/*
 * Checks the state report of a project, which is worked out anew from the files in its folder and
 * from a set of optional callbacks. The tests write the manifest, analysis, decisions, plan and
 * lock into a temporary folder, call the report and compare either its full text, key order
 * included, or single values. A second fixture goes one level lower and checks how videos are
 * sorted into ready, failed and without original, using a fake index and a fake key. Several cases
 * change a file and ask again, so a result kept from an earlier call would fail them.
 */
#include <unistd.h>

#include "ayuda.h"
#include "plataforma/subproceso.h"
#include "proyecto/bloqueo.h"
#include "proyecto/comun.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "proyecto/servicios.h"

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

// Goes on searching after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
std::string reemplazar(std::string s, const std::string& de, const std::string& a) {
  for (size_t i = s.find(de); i != std::string::npos; i = s.find(de, i + a.size())) s.replace(i, de.size(), a);
  return s;
}

// Starts each test from a new project with two cameras whose folders don't exist and with no
// callback set, so the fallback of each callback is what shows unless a test sets one.
class ProyectoEstado : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the time zone before the project is created, so local times don't depend on the
    // machine. tzset makes the C library read the new value, which stays for the rest of the
    // process.
    setenv("TZ", "UTC", 1);
    tzset();
    proyecto::crear(c.ruta(), "Boda", {{"Principal", "/cams/A/CLIP"}, {"Lateral", "/cams/B/CLIP"}});
  }
  // The state as text, with the folder and this process's PID as placeholders.
  std::string texto() {
    std::string s = herramientas::volcar(proyecto::estado(c.ruta(), servicios), herramientas::kFormaIndent2Utf8);
    // Just the folder is replaced here. The test of a live job puts the PID into its expected text
    // instead.
    return reemplazar(s, c.ruta().string(), "@C@");
  }
  Carpeta c;
  proyecto::Servicios servicios;
};

// The last part of the report, shared by the full-text tests. Both folders end in CLIP, so the
// second id gets the suffix _2 to stay unique, and "esta" is false because neither folder exists.
const char* kCamaras = R"(  "camaras": [
    {
      "id": "cam_clip",
      "nombre": "Principal",
      "carpeta": "/cams/A/CLIP",
      "esta": false
    },
    {
      "id": "cam_clip_2",
      "nombre": "Lateral",
      "carpeta": "/cams/B/CLIP",
      "esta": false
    }
  ])";

// Pins the whole text for a project with nothing in it: the order of the keys, which values are
// null and which are zero. Keys for microphones or for a cut summary must not appear at all.
TEST_F(ProyectoEstado, ProyectoRecienCreado) {
  EXPECT_EQ(texto(), std::string(R"({
  "nombre": "Boda",
  "analisis": "falta",
  "analizados": 0,
  "videos_total": 0,
  "sin_analizar": 0,
  "faltan": [],
  "discursos_pendientes": 0,
  "discursos_total": 0,
  "corte": false,
  "corrida": null,
  "trabajo": null,
  "medios": {
    "proxies": 0,
    "total": 0,
    "fallidos": 0,
    "sin_original": 0
  },
  "miniaturas": true,
  "visor_en_pausa": false,
)") + kCamaras + "\n}");
}

// Follows one project through its analysis: part of the videos analysed, then the whole folder,
// then an analysed clip gone. The files on disk and the rows of the analysis are counted
// separately, and their difference gives the state.
TEST_F(ProyectoEstado, AnalisisParcialConDiscursos) {
  // One camera folder of four videos and two photos; three videos and both photos analysed.
  const fs::path cam = c / "CLIP";
  fs::create_directories(cam);
  auto v = [&](const std::string& n) { return (cam / n).string(); };
  for (const char* n : {"1.mp4", "2.mp4", "3.mp4", "4.mp4", "f1.jpg", "f2.jpg"}) prueba::escribir(cam / n, "x");
  // Creates the project again in the same folder, this time with a camera folder that exists, so
  // its videos can be counted.
  proyecto::crear(c.ruta(), "Boda", {{"Principal", cam.string()}});
  Json fa = Json::object();
  // 4.mp4 gets no row. That leaves five analysed files, photos included, against four videos in
  // the folder and one still to analyse.
  for (int i = 1; i <= 3; ++i) fa[v(std::to_string(i) + ".mp4")] = Json{{"type", "video"}};
  fa[v("f1.jpg")] = Json{{"type", "photo"}};
  fa[v("f2.jpg")] = Json{{"type", "photo"}};
  prueba::escribir_json(c / "footage_analysis.json", fa);
  // Groups: g1 true+true settled; g2 true+false pending; 3.mp4 alone undecided pending;
  // a candidate of a photo or of an unknown file does not count.
  prueba::escribir_json(c / "speech_candidates.json",
                        Json{{"candidates", Json::array({Json{{"video_file", v("1.mp4")}, {"grupo", "g1"}},
                                                         Json{{"video_file", v("2.mp4")}, {"grupo", "g1"}},
                                                         Json{{"video_file", v("1.mp4")}, {"grupo", 7}},
                                                         Json{{"video_file", v("2.mp4")}, {"grupo", "7"}},
                                                         Json{{"video_file", v("3.mp4")}},
                                                         Json{{"video_file", v("f1.jpg")}},
                                                         Json{{"video_file", v("9.mp4")}, {"grupo", "g1"}}})}});
  // With 1.mp4 and 2.mp4 both true, the groups g1, 7 and "7" are settled and just 3.mp4 is
  // pending. The number 7 and the text "7" are different groups, which gives four in total.
  prueba::escribir_json(c / "speech_overrides.json", Json{{"files", {{v("1.mp4"), true}, {v("2.mp4"), true}}}});
  Json e = proyecto::estado(c.ruta(), servicios);
  EXPECT_EQ(e["analisis"], "parcial");
  EXPECT_EQ(e["analizados"], 5);
  EXPECT_EQ(e["videos_total"], 4);
  EXPECT_EQ(e["sin_analizar"], 1);
  EXPECT_EQ(e["discursos_total"], 4);  // g1, 7, "7" and 3.mp4
  EXPECT_EQ(e["discursos_pendientes"], 1);
  // Decisions that are not the booleans themselves do not settle a group.
  prueba::escribir_json(c / "speech_overrides.json", Json{{"files", {{v("1.mp4"), 1}, {v("2.mp4"), true}, {v("3.mp4"), false}}}});
  e = proyecto::estado(c.ruta(), servicios);
  EXPECT_EQ(e["discursos_pendientes"], 2);  // g1 (1, true) and 7 (1) pending; "7" (true) and 3.mp4 (false) settled
  // The video left without a row taken out of the folder: every video the folder holds is analysed.
  fs::remove(cam / "4.mp4");
  e = proyecto::estado(c.ruta(), servicios);
  EXPECT_EQ(e["analisis"], "listo");
  EXPECT_EQ(e["videos_total"], 3);
  EXPECT_EQ(e["sin_analizar"], 0);
  // An analysed clip gone: named, and the analysis is not whole until it is back or analysed again.
  fs::remove(cam / "2.mp4");
  e = proyecto::estado(c.ruta(), servicios);
  // Its row is still in the analysis, but the file can't be found, so the analysed count drops
  // from five to four.
  EXPECT_EQ(e["analisis"], "parcial");
  EXPECT_EQ(e["analizados"], 4);
  // The entry has the bare name, the full path and the name of the camera, not its id.
  EXPECT_EQ(e["faltan"], Json::array({Json{{"archivo", "2.mp4"}, {"ruta", v("2.mp4")}, {"camara", "Principal"}}}));
}

// A job noted as running whose process has ended is shown as interrupted. The manifest keeps the
// old word, because asking for the state must not write.
TEST_F(ProyectoEstado, TrabajoMuertoSeMuestraInterrumpido) {
  auto hijo = plataforma::Proceso::lanzar({"/bin/true"}, prueba::sin_salida());
  const long long muerto = hijo.pid();
  // Waiting for the child removes it from the process table. Without this it would remain as a
  // zombie and its PID would still look alive.
  hijo.esperar();
  Json t{{"comando", "analizar"}, {"estado", "corriendo"}, {"pid", muerto}, {"inicio", 1716048131},
         {"desde", "2024-05-18T16:02:11"}, {"global", 0.25}};
  proyecto::anotar(c.ruta(), Json{{"trabajo", t}});
  // Keeps the raw text of the manifest, so even a rewrite that changed just its format would be
  // noticed.
  const std::string antes = prueba::leer(c / "proyecto.json");
  Json e = proyecto::estado(c.ruta(), servicios);
  // This is the one field that may differ; the text comparison below also requires the same keys
  // in the same order.
  t["estado"] = "interrumpido";
  EXPECT_EQ(herramientas::volcar(e["trabajo"]), herramientas::volcar(t));
  EXPECT_EQ(prueba::leer(c / "proyecto.json"), antes);  // the report changes nothing
}

// While the job's process lives, the progress comes from the lock file, which is newer than the
// 0.25 noted in the manifest. If the lock gives no usable number the manifest's value is shown.
TEST_F(ProyectoEstado, TrabajoVivoConElAvanceDelBloqueo) {
  const long long inicio = proyecto::redondear_entero(proyecto::ahora());
  proyecto::marcar_trabajo(c.ruta(), "analizar", "corriendo", 0.25);
  // The lock holds three words: PID, start time and progress. The PID is that of the test itself,
  // so the process is certain to be alive.
  prueba::escribir(c / ".ruvo.lock", std::to_string(::getpid()) + " " + std::to_string(inicio) + " 0.4321");
  const std::string golden = R"({
  "nombre": "Boda",
  "analisis": "falta",
  "analizados": 0,
  "videos_total": 0,
  "sin_analizar": 0,
  "faltan": [],
  "discursos_pendientes": 0,
  "discursos_total": 0,
  "corte": false,
  "corrida": null,
  "trabajo": {
    "comando": "analizar",
    "estado": "corriendo",
    "pid": @PID@,
    "inicio": @INICIO@,
    "desde": "@DESDE@",
    "global": 0.4321
  },
  "medios": {
    "proxies": 0,
    "total": 0,
    "fallidos": 0,
    "sin_original": 0
  },
  "miniaturas": true,
  "visor_en_pausa": false,
)";
  // PID, start and date change with each run, so the expected text takes the start and date from
  // the manifest just written and the PID from this process.
  const Json t = proyecto::leer(c.ruta())["trabajo"];
  auto esperado = [&](const std::string& global) {
    std::string s = reemplazar(golden, "@PID@", std::to_string(::getpid()));
    s = reemplazar(s, "@INICIO@", herramientas::volcar(t["inicio"]));
    s = reemplazar(s, "@DESDE@", t["desde"].get<std::string>());
    // The progress in the template doubles as its own placeholder: 0.4321 is swapped for the value
    // each case expects.
    return reemplazar(s, "0.4321", global) + kCamaras + "\n}";
  };
  EXPECT_EQ(texto(), esperado("0.4321"));
  // Two words only, an empty file or a progress that is not a number: the manifest's progress.
  for (const std::string& lock : {std::to_string(::getpid()) + " " + std::to_string(inicio), std::string(),
                                 std::to_string(::getpid()) + " " + std::to_string(inicio) + " mucho"}) {
    prueba::escribir(c / ".ruvo.lock", lock);
    EXPECT_EQ(texto(), esperado("0.25")) << lock;
  }
}

// Reads the progress out of the lock file. Having no file, too few words or a third word that is
// not a number are all answered with no value, so the caller can tell them from a progress of 0.
TEST_F(ProyectoEstado, AvanceGuardado) {
  EXPECT_FALSE(proyecto::avance_guardado(c.ruta()));
  // Words may be separated by several spaces or a tab, and a fourth word is ignored.
  const std::vector<std::pair<std::string, std::optional<double>>> casos{
      {"12 1700000000 0.5", 0.5}, {"12  1700000000\t1.0", 1.0}, {"12 1700000000", std::nullopt},
      {"", std::nullopt},         {"12 1 x", std::nullopt},      {"12 1 0.25 extra", 0.25}};
  for (const auto& [texto, esperado] : casos) {
    prueba::escribir(c / ".ruvo.lock", texto);
    EXPECT_EQ(proyecto::avance_guardado(c.ruta()), esperado) << texto;
  }
}

// Two questions with different answers. A plan is valid when it parses as an object whose timeline
// is a list. There is a cut when timeline.xml exists and the plan, if there is one, is valid.
TEST_F(ProyectoEstado, CorteYPlanValido) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> plan;  // nullopt: no edit_plan.json
    bool timeline;
    bool valido, corte;
  };
  // The second case has a timeline and no plan and still counts as a cut, while a plan that is
  // there but broken cancels it. In the last case the plan is good but there is no timeline, so
  // there is no cut.
  const std::vector<Caso> casos{
      {"sin nada", std::nullopt, false, false, false},
      {"timeline sin plan", std::nullopt, true, false, true},
      {"plan cortado", std::string(R"({"timeline": [{"a": 1)"), true, false, false},
      {"plan lista", std::string("[]"), true, false, false},
      {"timeline objeto", std::string(R"({"timeline": {}})"), true, false, false},
      {"plan bueno", std::string(R"({"timeline": []})"), true, true, true},
      {"plan bueno sin xml", std::string(R"({"timeline": []})"), false, true, false},
  };
  for (const auto& caso : casos) {
    // Both files are removed first, as the cases share one folder and would otherwise inherit the
    // files of the case before.
    fs::remove(c / "edit_plan.json");
    fs::remove(c / "timeline.xml");
    if (caso.plan) prueba::escribir(c / "edit_plan.json", *caso.plan);
    if (caso.timeline) prueba::escribir(c / "timeline.xml", "<xmeml/>");
    // A null answer means there is no valid plan; any other value is the plan.
    EXPECT_EQ(!proyecto::plan_valido(c.ruta()).is_null(), caso.valido) << caso.nombre;
    EXPECT_EQ(proyecto::estado(c.ruta(), servicios)["corte"], caso.corte) << caso.nombre;
  }
}

// Follows the summary through its two callbacks: the first receives the plan and the decisions,
// the second receives the report with the first one's keys already in it. The fakes return their
// arguments, so the report shows what they were handed.
TEST_F(ProyectoEstado, ResumenDelCorteCuandoHayPlan) {
  prueba::escribir(c / "edit_plan.json", R"({"timeline": [{"camera_id": "cam_clip"}]})");
  prueba::escribir(c / "timeline.xml", "<xmeml/>");
  prueba::escribir_json(c / "speech_overrides.json", Json{{"files", {{"/v/1.mp4", true}, {"/v/2.mp4", false}}}});
  proyecto::Servicios s;
  // enteros holds the files decided as true, so /v/2.mp4 is missing from it. camaras maps each
  // camera id to its name.
  s.resumen_corte = [](const Json& plan, const std::set<std::string>& enteros, const Json& camaras) {
    return Json{{"videos", {{"usados", plan["timeline"].size()}}},
                {"hizo", "corte"},
                {"discursos_enteros", std::vector<std::string>(enteros.begin(), enteros.end())},
                {"camaras_vistas", camaras}};
  };
  // Takes "videos" from the report so far and adds the total to it. This works only if the first
  // summary has been merged before this call.
  s.resumen_proyecto = [](const fs::path&, const Json& p, const Json&, const Json& estado) {
    Json v = estado["videos"];
    v["total"] = p["videos_total"];
    return Json{{"videos", v}, {"material_s", 0.0}};
  };
  Json e = proyecto::estado(c.ruta(), s);
  // usados comes from the first callback and total from the second, so the second value of
  // "videos" has replaced the first without losing its content.
  EXPECT_EQ(e["videos"], Json({{"usados", 1}, {"total", 0}}));
  EXPECT_EQ(e["discursos_enteros"], Json::array({"/v/1.mp4"}));
  EXPECT_EQ(e["camaras_vistas"], Json({{"cam_clip", "Principal"}, {"cam_clip_2", "Lateral"}}));
  std::vector<std::string> claves;
  for (const auto& [k, _] : e.items()) claves.push_back(k);
  // "videos" keeps the place it got from the first summary although the second writes it again;
  // material_s is new and goes to the end.
  EXPECT_EQ(std::vector<std::string>(claves.end() - 5, claves.end()),
            (std::vector<std::string>{"videos", "hizo", "discursos_enteros", "camaras_vistas", "material_s"}));
}

// With the viewer paused, its copies and thumbnails are not reported as work to do: medios is null
// and miniaturas true. The test goes on to the microphones, whose keys appear just while the
// project has an audio folder noted.
TEST_F(ProyectoEstado, VisorEnPausaYMicrofonos) {
  bool llamado = false;
  // Answers false and leaves a mark, so a call would show both in the mark and in the value of
  // miniaturas.
  servicios.hoja_completas = [&](const fs::path&) {
    llamado = true;
    return false;
  };
  proyecto::anotar(c.ruta(), Json{{"visor_en_pausa", true}, {"audio", "/media/GONE/zoom"}});
  Json e = proyecto::estado(c.ruta(), servicios);
  EXPECT_EQ(e["medios"], nullptr);
  EXPECT_EQ(e["miniaturas"], true);
  EXPECT_EQ(e["visor_en_pausa"], true);
  EXPECT_FALSE(llamado);
  // No callback for the microphone summary is set, so this is the fallback together with the
  // folder, which is not reachable.
  EXPECT_EQ(herramientas::volcar(e["microfonos"]),
            R"({"carpeta": "/media/GONE/zoom", "esta": false, "medido": false, "sincronizados": [], "revisar": [], "sin_voz": 0, "soundbites": 0})");
  EXPECT_EQ(e["zepetal"], false);
  EXPECT_FALSE(e["microfonos"].contains("archivos"));
  // The list of files is optional in the manifest, and its key appears in the report just when it
  // has been noted.
  proyecto::anotar(c.ruta(), Json{{"audio_archivos", Json::array({"/media/GONE/zoom/a.wav"})}});
  EXPECT_EQ(proyecto::estado(c.ruta(), servicios)["microfonos"]["archivos"], Json::array({"/media/GONE/zoom/a.wav"}));
  // Forgetting the audio folder takes both keys away; they are absent and not null, which is how a
  // project without microphones looks.
  proyecto::olvidar(c.ruta(), "audio");
  e = proyecto::estado(c.ruta(), servicios);
  EXPECT_FALSE(e.contains("microfonos"));
  EXPECT_FALSE(e.contains("zepetal"));
}

// The callbacks are an argument of each call, so two sets used in turn on the same folder must not
// affect each other. A set remembered between calls would show the first one's values in the
// second report.
TEST_F(ProyectoEstado, CadaJuegoDeServiciosDaSuEstado) {
  proyecto::anotar(c.ruta(), Json{{"audio", "/media/GONE/zoom"}});
  // sin_medir leaves zepetal_pendiente unset, so its false comes from the fallback and not from a
  // callback.
  proyecto::Servicios medido, sin_medir;
  medido.resumen_velandra = [](const fs::path&) { return Json{{"medido", true}, {"soundbites", 3}}; };
  medido.zepetal_pendiente = [](const fs::path&) { return true; };
  sin_medir.resumen_velandra = [](const fs::path&) { return Json{{"medido", false}, {"soundbites", 0}}; };
  // In turns, twice: each call answers with the set it was handed, never with the one before.
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    const Json a = proyecto::estado(c.ruta(), medido);
    const Json b = proyecto::estado(c.ruta(), sin_medir);
    EXPECT_EQ(a["microfonos"]["medido"], true);
    EXPECT_EQ(a["microfonos"]["soundbites"], 3);
    EXPECT_EQ(a["zepetal"], true);
    EXPECT_EQ(b["microfonos"]["medido"], false);
    EXPECT_EQ(b["microfonos"]["soundbites"], 0);
    EXPECT_EQ(b["zepetal"], false);
    // The empty set has the fallback: nothing measured.
    const Json vacio = proyecto::estado(c.ruta(), {});
    EXPECT_EQ(vacio["microfonos"]["medido"], false);
    EXPECT_EQ(vacio["microfonos"]["sincronizados"], Json::array());
  }
}

// The scenes decide the duration when there are some, and the metadata serves just when the list
// is empty or missing. The first case gives 30 and not 41. The fourth has a scene without an end
// and gives 0, not the 9 of the metadata. Null or false in place of a list or object reads as
// absent.
TEST(ProyectoDuracion, Analizada) {
  const std::vector<std::pair<Json, double>> casos{
      {Json{{"scenes", Json::array({Json{{"end_time", 12.5}}, Json{{"end_time", 30}}})}, {"metadata", {{"duration_seconds", 41}}}}, 30},
      {Json{{"scenes", Json::array()}, {"metadata", {{"duration_seconds", 41.2}}}}, 41.2},
      {Json::object(), 0},
      {Json{{"scenes", Json::array({Json::object()})}, {"metadata", {{"duration_seconds", 9}}}}, 0},
      {Json{{"scenes", nullptr}, {"metadata", false}}, 0},
  };
  for (const auto& [e, d] : casos) EXPECT_EQ(proyecto::duracion_analizada(e), d) << e.dump();
}

// Tests the media figures with a fake index and a fake key, so no video has to be decoded. A test
// fills indice and creates the files it wants reachable; a path without a file plays the part of a
// disconnected original.
class ProyectoMedios : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c / "p/proxies");
    cam = c / "A1";
    fs::create_directories(cam);
    proyecto::crear(c / "p", "P", {{"A", cam.string()}});
    // Today's key: rotation and the file's existence.
    servicios.medios_clave = [](const std::string& ruta, int giro) {
      if (!fs::exists(ruta)) throw fs::filesystem_error("x", ruta, std::make_error_code(std::errc::no_such_file_or_directory));
      return "k" + std::to_string(giro);
    };
    // Reads the member at each call, so a test can assign indice after SetUp and have it used.
    servicios.medios_leer = [this](const fs::path&) { return indice; };
  }
  std::string video(const std::string& n) {
    prueba::escribir(cam / n, "v");
    return (cam / n).string();
  }
  // Reads the manifest again each time, so something noted earlier in the test reaches the count.
  Json medios() { return proyecto::_medios(c / "p", proyecto::leer(c / "p"), servicios); }
  Carpeta c;
  proyecto::Servicios servicios;
  fs::path cam;
  Json indice = Json::object();
};

// Takes each video of the analysis to one outcome. Ready are v1, v2 and fuera1, the last because
// its copy remains usable while the original is away. v3 failed, and fuera2 has neither original
// nor copy. v4, v5 and v6 add just to the total of 8, which leaves out the photo.
TEST_F(ProyectoMedios, ClasificacionConAnalisis) {
  prueba::escribir(c / "p/proxies/a.mp4", "copia");
  const std::string v1 = video("1.mp4"), v2 = video("2.mp4"), v3 = video("3.mp4"), v4 = video("4.mp4"),
                    v5 = video("5.mp4"), v6 = video("6.mp4");
  const std::string fuera1 = "/desconectado/7.mp4", fuera2 = "/desconectado/8.mp4";
  Json fa = Json::object();
  for (const auto& v : {v1, v2, v3, v4, v5, fuera1, fuera2, v6}) fa[v] = Json{{"type", "video"}};
  // The rotation makes the current key "k90", while the index has "k0" for this video, so a copy
  // that does exist on disk is not accepted.
  fa[v5]["metadata"] = Json{{"video_rotation", 90}};
  fa["/foto.jpg"] = Json{{"type", "photo"}};
  prueba::escribir_json(c / "p/footage_analysis.json", fa);
  indice = Json{{v1, {{"clave", "k0"}, {"proxy", "proxies/a.mp4"}}},   // proxies
                {v2, {{"clave", "k0"}, {"directo", true}}},            // proxies
                {v3, {{"clave", "k0"}, {"fallo", true}}},              // fallidos
                {v4, {{"clave", "k0"}, {"proxy", "proxies/falta.mp4"}}},  // total only
                {v5, {{"clave", "k0"}, {"proxy", "proxies/a.mp4"}}},   // made for rotation 0: stale
                {fuera1, {{"clave", "k0"}, {"proxy", "proxies/a.mp4"}}},  // unreachable, copy on disk
                {fuera2, {{"clave", "k0"}}}};                          // unreachable, no copy; v6 unknown
  EXPECT_EQ(herramientas::volcar(medios()), R"({"proxies": 3, "total": 8, "fallidos": 1, "sin_original": 1})");
}

// Before there is an analysis, the total is the 9 noted in the manifest and the ready ones come
// from the index, limited to entries inside the project's camera folders.
TEST_F(ProyectoMedios, SinAnalisisSoloLasEntradasDeLasCarpetas) {
  proyecto::anotar(c / "p", Json{{"videos_total", 9}});
  const std::string v1 = video("1.mp4");
  // A10 starts with the same letters as the camera folder A1 but is another folder. Comparing
  // plain text prefixes would count its video and give 2.
  fs::create_directories(c / "A10");
  prueba::escribir(c / "A10/x.mp4", "v");
  indice = Json{{v1, {{"clave", "k0"}, {"directo", true}}}, {(c / "A10/x.mp4").string(), {{"clave", "k0"}, {"directo", true}}}};
  EXPECT_EQ(herramientas::volcar(medios()), R"({"proxies": 1, "total": 9, "fallidos": 0, "sin_original": 0})");
  // Any failure gives the fallback.
  servicios.medios_leer = [](const fs::path&) -> Json { throw std::runtime_error("roto"); };
  EXPECT_EQ(herramientas::volcar(medios()), R"({"proxies": 0, "total": 9, "fallidos": 0, "sin_original": 0})");
}

// The list has two sources. Without an analysis it comes from the camera folders, with no rotation
// and the file's modification time; once there is an analysis it comes from its rows and the
// folders no longer matter.
TEST_F(ProyectoMedios, VideosDeMedios) {
  const std::string v1 = video("b.mp4"), v2 = video("a.mp4");
  auto lista = proyecto::videos_de_medios(c / "p");
  ASSERT_EQ(lista.size(), 2u);
  // The files were created as b and then a, so this shows that the list is sorted by path.
  EXPECT_EQ(lista[0].ruta, v2);
  EXPECT_EQ(lista[0].giro, 0);
  // The file clock may count from another epoch than the system clock. Subtracting its present
  // time and adding ahora() moves the modification time over, and the tolerance of one second
  // covers the time between the readings.
  EXPECT_NEAR(lista[0].hora, std::chrono::duration<double>(fs::last_write_time(v2).time_since_epoch()).count() -
                                 std::chrono::duration<double>(fs::file_time_type::clock::now().time_since_epoch()).count() +
                                 proyecto::ahora(), 1.0);
  prueba::escribir_json(c / "p/footage_analysis.json",
                        Json{{"/f.jpg", {{"type", "photo"}}},
                             {"/v.mp4", {{"type", "video"}, {"recording_start_time", nullptr}, {"metadata", Json::object()}}},
                             {"/w.mp4", {{"type", "video"}, {"recording_start_time", 1.5e9}, {"metadata", {{"video_rotation", 270}}}}}});
  lista = proyecto::videos_de_medios(c / "p");
  // The photo is skipped, and so are a.mp4 and b.mp4, which have no row. A null start time becomes
  // 0.0 and a missing rotation 0. These paths don't exist on disk, so the rows alone are enough.
  EXPECT_EQ(lista, (std::vector<proyecto::VideoMedios>{{"/v.mp4", 0, 0.0}, {"/w.mp4", 270, 1.5e9}}));
}

// Thumbnails are complete when the sheet says so and there are no old ones left. In the last case
// the check for old ones throws, and that counts as finding none, so the answer is true.
TEST_F(ProyectoMedios, Miniaturas) {
  proyecto::Servicios s = servicios;
  struct Caso {
    bool completas, viejas, falla, esperado;
  };
  for (const auto& caso : std::vector<Caso>{{true, false, false, true}, {false, false, false, false},
                                            {true, true, false, false}, {true, true, true, true}}) {
    // Both callbacks capture caso by reference and are replaced in each turn, so they are used
    // just while that case is alive.
    s.hoja_completas = [&](const fs::path&) { return caso.completas; };
    s.hoja_hay_viejas = [&](const fs::path&) -> bool {
      if (caso.falla) throw std::runtime_error("roto");
      return caso.viejas;
    };
    EXPECT_EQ(proyecto::_miniaturas_completas(c / "p", s), caso.esperado);
  }
}

}  // namespace
