// The short maintenance commands run by the real engine: diagnostico, informe, estado, detener
// on jobs that are not provably alive, licencias; and the text helpers of the report.
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "ruvo/arranque.h"
#include "ruvo/mantenimiento.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

using namespace prueba_motor;

// Runs the maintenance commands as child processes and checks their exit code, their JSON result
// and what they leave on disk. Projects are created through the library in a temporary folder,
// then edited by hand (job record, lock, logs, leftovers) before the command starts. Expected
// state is computed by calling the same library in process, and the licence search and text
// helpers are called directly. Job start times are wall-clock seconds since the epoch, and the
// detener tests shift them to make a process look older or younger than its job.
double ahora_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Drops the two fields that wrap a result, v and tipo, and keeps the rest in their order, so
// comparing two lists checks the order of the fields as well.
std::vector<std::string> claves(const Json& j) {
  std::vector<std::string> r;
  for (const auto& [k, _] : j.items())
    if (k != "v" && k != "tipo") r.push_back(k);
  return r;
}

// n line breaks give n + 1 pieces: an empty text gives one empty piece, and a final break adds an
// empty last one.
std::vector<std::string> partir(const std::string& s) {
  std::vector<std::string> r;
  size_t i = 0;
  for (size_t j; (j = s.find('\n', i)) != std::string::npos; i = j + 1) r.push_back(s.substr(i, j - i));
  r.push_back(s.substr(i));
  return r;
}

TEST(Diagnostico, LaMaquinaParaUnaCarpeta) {
  Carpeta tmp;
  const fs::path pesos = tmp / "rf.pth";
  escribir(pesos, "x");
  struct Caso {
    const char* nombre;
    std::vector<std::pair<std::string, std::optional<std::string>>> entorno;
    bool rf_detr;
    Json propia;
  };
  // rf_detr follows the file and not the variable: the path to rf.pth, which was written above,
  // gives true, while the path to no.pth gives false.
  const std::vector<Caso> casos = {
      {"sin variables", {{"RUVO_RFDETR", std::nullopt}, {"QUELMORA_FFMPEG_EN_USO", std::nullopt}}, false, nullptr},
      {"pesos presentes", {{"RUVO_RFDETR", pesos.string()}, {"QUELMORA_FFMPEG_EN_USO", "propia-7"}}, true, "propia-7"},
      {"pesos que no están", {{"RUVO_RFDETR", (tmp / "no.pth").string()}}, false, nullptr},
      {"ffmpeg no instalado cuenta igual", {{"PATH", "/nada"}, {"RUVO_FFMPEG_DIR", std::nullopt}}, false, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto r = correr({"diagnostico"}, c.entorno);
    ASSERT_EQ(r.codigo, 0) << r.error;
    const Json d = r.resultado();
    EXPECT_EQ(claves(d), (std::vector<std::string>{"ffmpeg", "rf_detr", "disco_libre_gb", "ram_gb", "nucleos", "plataforma",
                                                   "ffmpeg_propia", "whisper", "carpeta_whisper"}));
    // Expected in every row, even the one whose PATH leads nowhere.
    EXPECT_EQ(d["ffmpeg"], true);
    EXPECT_EQ(d["rf_detr"], c.rf_detr);
    EXPECT_EQ(d["plataforma"], "linux");
    EXPECT_EQ(d["nucleos"], ::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_TRUE(d["ram_gb"].is_number_float());
    EXPECT_EQ(d["ffmpeg_propia"], c.propia);
  }
}

// The machine's processors, also when the engine may run on one core only (as under `taskset -c 0`):
// the child takes the affinity of the thread that starts it.
TEST(Diagnostico, LosProcesadoresDeLaMaquinaConUnSoloNucleo) {
  cpu_set_t todos;
  CPU_ZERO(&todos);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(todos), &todos), 0);
  // The lowest core this process may use; core 0 may be outside its set, and asking for a
  // forbidden core would fail.
  int primero = 0;
  while (!CPU_ISSET(primero, &todos)) ++primero;
  Json d;
  // With PID 0 the affinity call changes the calling thread only, so a thread of its own keeps the
  // restriction away from the rest of the test process. join() also guarantees that d is written
  // before it is read.
  std::thread([&] {
    cpu_set_t uno;
    CPU_ZERO(&uno);
    CPU_SET(primero, &uno);
    // A failed ASSERT leaves the lambda, not the test; d then stays null and the comparison after
    // join() fails too.
    ASSERT_EQ(::sched_setaffinity(0, sizeof(uno), &uno), 0);
    auto r = correr({"diagnostico"});
    ASSERT_EQ(r.codigo, 0) << r.error;
    d = r.resultado();
  }).join();
  EXPECT_EQ(d["nucleos"], ::sysconf(_SC_NPROCESSORS_ONLN));
}

// The speech model counts as installed when its folder under the runtime holds every file the
// loader reads; without a runtime folder it is looked for beside the engine, and said so.
TEST(Diagnostico, ElModeloDeVozEnLaBase) {
  Carpeta tmp;
  const fs::path voz = tmp / "modelos" / "whisper-base";
  struct Caso {
    const char* nombre;
    std::vector<const char*> archivos;
    bool whisper;
  };
  // What counts is config.json, model.safetensors and a tokenizer, the latter either as
  // tokenizer.json or as vocab.json together with merges.txt. vocab.json alone is not enough.
  const std::vector<Caso> casos = {
      {"sin carpeta", {}, false},
      {"sin pesos", {"config.json"}, false},
      {"sin tokenizador", {"config.json", "model.safetensors"}, false},
      {"con vocabulario sin fusiones", {"config.json", "model.safetensors", "vocab.json"}, false},
      {"con vocabulario y fusiones", {"config.json", "model.safetensors", "vocab.json", "merges.txt"}, true},
      {"completo", {"config.json", "model.safetensors", "tokenizer.json"}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Without this, files from the previous row would complete the next one.
    fs::remove_all(voz);
    if (!c.archivos.empty()) fs::create_directories(voz);
    // The content is the same "{}" for weights and settings alike, so the expected answers depend
    // on which files are present.
    for (const char* a : c.archivos) escribir(voz / a, "{}");
    auto r = correr({"diagnostico"}, {{"QUELMORA_BASE", tmp.ruta().string()}});
    ASSERT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.resultado()["whisper"], c.whisper);
    // The folder is reported even when it does not exist, as in the first row.
    EXPECT_EQ(r.resultado()["carpeta_whisper"], voz.string());
  }
  auto r = correr({"diagnostico"}, {{"QUELMORA_BASE", std::nullopt}});
  EXPECT_EQ(r.resultado()["whisper"], false);
  EXPECT_EQ(r.resultado()["carpeta_whisper"],
            (fs::canonical(prueba_motor::programa()).parent_path() / "modelos" / "whisper-base").string());
}

TEST(Diagnostico, ElDiscoDeLaCarpetaODeSuPadre) {
  Carpeta tmp;
  const fs::path disco = tmp / "disco";
  fs::create_directories(disco);
  // A small file system of known size makes the free space predictable on any machine. Mounting
  // needs privileges, so the test is skipped where it is refused.
  if (::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=2g") != 0) GTEST_SKIP() << std::strerror(errno);
  for (const fs::path& d : {disco, disco / "todavia-no"}) {
    auto r = correr({"diagnostico", "--proyecto", d.string()});
    // The unit is 1024^3 bytes: size=2g gives exactly 2.0, where units of 10^9 would give about
    // 2.1. The second path does not exist, so its figure has to come from the parent folder.
    EXPECT_EQ(r.resultado()["disco_libre_gb"], 2.0) << d;
    EXPECT_FALSE(fs::exists(disco / "registros"));
  }
  ::umount2(disco.c_str(), MNT_DETACH);
}

TEST(Informe, SinProyectoTresLineas) {
  auto r = correr({"informe"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const auto lineas = partir(r.resultado()["texto"].get<std::string>());
  // The lines are indexed below, so a different count must stop the test here.
  ASSERT_EQ(lineas.size(), 3u);
  EXPECT_EQ(lineas[0], "Motor: 0.9.0");
  EXPECT_TRUE(lineas[1].starts_with("Linux ")) << lineas[1];
  EXPECT_NE(lineas[1].find(" · "), std::string::npos);
  const Json d = herramientas::cargar(lineas[2]);
  EXPECT_EQ(claves(d).size(), 9u);
  // Parsing the line and writing it again must give the same bytes, which fixes the compact UTF-8
  // form of the diagnosis.
  EXPECT_EQ(lineas[2], herramientas::volcar(d, herramientas::kFormaUtf8));
}

TEST(Informe, ElProyectoSuEstadoYElFinalDeSusUltimosRegistros) {
  Carpeta tmp;
  const fs::path d = tmp / "proyecto";
  proyecto::crear(d, "Boda ñandú", {});
  fs::create_directories(d / "registros");
  const std::string viejo = "viejo\n";
  const std::string medio(50000, 'm');
  // The sizes put the cut inside a character: 379999 + 60000 * 2 + 1 = 500000 bytes, and the last
  // 120000 start at offset 380000, the second byte of the first two-byte character.
  std::string nuevo = std::string(379999, 'a');
  for (int i = 0; i < 60000; ++i) nuevo += "\xC3\xA9";
  nuevo += "z";
  escribir(d / "registros" / "20240101-100000-estado.log", viejo);
  escribir(d / "registros" / "20240101-110000-analizar.log", medio);
  // An empty log is passed over and does not use up one of the two places, so the 11:00 log is
  // still shown and the 10:00 one is not.
  escribir(d / "registros" / "20240101-115959-armar.log", "");
  escribir(d / "registros" / "20240101-120000-armar.log", nuevo);
  escribir(d / "registros" / "20240101-130000-x.tiempos.json", "{}");
  const auto antes = registros(d, "");

  // The odd ending must not reach the report, which names the folder as d.string().
  auto r = correr({"informe", "--proyecto", d.string() + "//."});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const std::string texto = r.resultado()["texto"].get<std::string>();
  // The expected tail: one replacement character for the orphan byte, then the 59999 whole
  // characters and the z, that is 1 + 119998 + 1 = 120000 bytes of the log.
  std::string cola = "\xEF\xBF\xBD";
  for (int i = 0; i < 59999; ++i) cola += "\xC3\xA9";
  cola += "z";
  const std::string estado =
      ruvo::primeros_caracteres(herramientas::volcar(proyecto::estado(d, ruvo::servicios_del_proyecto()), herramientas::kFormaIndent1Utf8), ruvo::INFORME_ESTADO_CARACTERES);
  const std::string esperado_final = "\n\nProyecto: " + d.string() + "\n" + estado +
                                     "\n\n--- 20240101-110000-analizar.log (50000 bytes, se muestra el final) ---\n" + medio +
                                     "\n\n--- 20240101-120000-armar.log (500000 bytes, se muestra el final) ---\n" + cola;
  // Only the end is compared as text, because the lines before it describe the machine.
  ASSERT_TRUE(texto.ends_with(esperado_final)) << texto.substr(0, 2000);
  // What remains once the known end is removed must be the same three lines as in a report without
  // a project.
  EXPECT_EQ(partir(texto.substr(0, texto.size() - esperado_final.size())).size(), 3u);
  EXPECT_EQ(registros(d, ""), antes);  // the report opens no log of its own
}

TEST(Informe, UnEstadoQueFallaNoImpideLosRegistros) {
  Carpeta tmp;
  fs::create_directories(tmp / "registros");
  escribir(tmp / "registros" / "20240101-100000-estado.log", "hola");
  // This folder has logs but no project, so reading the state fails; the report puts the error in
  // parentheses where the state would be, goes on to the logs and still exits with 0.
  auto r = correr({"informe", "--proyecto", tmp.ruta().string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_TRUE(r.resultado()["texto"].get<std::string>().ends_with(
      "\n(sin estado: eventos::ErrorMotor: proyecto_inexistente)\n\n"
      "--- 20240101-100000-estado.log (4 bytes, se muestra el final) ---\nhola"))
      << r.resultado()["texto"];
  // A folder that does not exist adds nothing, not even the error line.
  auto sin = correr({"informe", "--proyecto", (tmp / "no hay tal").string()});
  EXPECT_EQ(partir(sin.resultado()["texto"].get<std::string>()).size(), 3u);
}

TEST(Estado, ElEstadoDelProyectoTalCual) {
  Carpeta tmp;
  const fs::path d = tmp / "proyecto";
  proyecto::crear(d, "prueba", {});
  auto r = correr({"estado", "--proyecto", d.string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  Json campos = r.resultado();
  // The wrapping fields go first, since the library's own state does not carry them.
  campos.erase("v");
  campos.erase("tipo");
  EXPECT_EQ(campos, proyecto::estado(d, ruvo::servicios_del_proyecto()));

  // A camera folder is not a project: refused, and nothing is created in it.
  fs::create_directories(tmp / "camara");
  auto c = correr({"estado", "--proyecto", (tmp / "camara").string()});
  EXPECT_EQ(c.codigo, 1);
  // The two events read below are at positions 1 and 2, so the count has to hold before indexing.
  ASSERT_EQ(c.eventos.size(), 3u);
  EXPECT_EQ(c.eventos[1]["codigo"], "proyecto_inexistente");
  EXPECT_EQ(c.eventos[2]["estado"], "error");
  EXPECT_TRUE(fs::is_empty(tmp / "camara"));
}

// What a killed review command left at the top of the project (its unlocked temporary) goes at
// the next start of any command on the project, logged or not; the files themselves stay.
TEST(Estado, ElTemporalDeUnComandoMuertoSeBarreAlEmpezarOtro) {
  Carpeta tmp;
  const fs::path d = tmp / "proyecto";
  proyecto::crear(d, "prueba", {});
  for (const char* palabra : {"estado", "confianza"}) {
    SCOPED_TRACE(palabra);
    // All three files are written again for each word, because the previous run has already swept
    // the temporaries.
    escribir(d / "rescates.json", "[]");
    escribir(d / "rescates.json.tmp", "[{\"video_file\": \"/v/a.mp4\", \"sta");
    escribir(d / ".mesa.json.tmp", "{");
    // The exit code is not looked at: the sweep belongs to the start of the command, whatever
    // comes of the rest.
    correr({palabra, "--proyecto", d.string()});
    EXPECT_FALSE(fs::exists(d / "rescates.json.tmp"));
    EXPECT_FALSE(fs::exists(d / ".mesa.json.tmp"));
    // The half-written temporary must be dropped, never moved over the good file.
    EXPECT_EQ(leer(d / "rescates.json"), "[]");
    EXPECT_TRUE(fs::exists(d / proyecto::ARCHIVO));
  }
}

// A PID that cannot be the job's own process, or is not alive: `detener` does nothing.
TEST(Detener, SinUnTrabajoVivoYProbadoNoHaceNada) {
  Carpeta tmp;
  const fs::path d = tmp / "proyecto";
  proyecto::crear(d, "prueba", {});
  auto vivo = plataforma::Proceso::lanzar({"sleep", "60"}, {.capturar_salida = false});
  auto muerto = plataforma::Proceso::lanzar({"true"}, {.capturar_salida = false});
  const pid_t pid_muerto = muerto.pid();
  // Waiting collects the child, so its number no longer names a running process.
  muerto.esperar();
  const double t = ahora_s();
  // Each row breaks one condition. With inicio at t + 5 the process is older than its job, as it
  // should be, so only the state makes pausado and interrumpido fail; with t - 100 the process
  // began after the job, so the number must have passed to another process.
  const std::vector<std::pair<const char*, Json>> casos = {
      {"sin trabajo", nullptr},
      {"pausado", {{"comando", "analizar"}, {"estado", "pausado"}, {"pid", vivo.pid()}, {"inicio", t + 5}}},
      {"interrumpido", {{"comando", "analizar"}, {"estado", "interrumpido"}, {"pid", vivo.pid()}, {"inicio", t + 5}}},
      {"proceso muerto", {{"comando", "analizar"}, {"estado", "corriendo"}, {"pid", pid_muerto}, {"inicio", t}}},
      {"PID reusado: el proceso empezó después", {{"comando", "analizar"}, {"estado", "corriendo"}, {"pid", vivo.pid()}, {"inicio", t - 100}}},
      {"sin hora de inicio", {{"comando", "analizar"}, {"estado", "corriendo"}, {"pid", vivo.pid()}}},
  };
  // Inside the loop t is the job record and hides the clock value of the same name.
  for (const auto& [nombre, t] : casos) {
    SCOPED_TRACE(nombre);
    Json p = herramientas::cargar(leer(d / "proyecto.json"));
    if (t.is_null()) {
      // A null row means that the project has no job entry at all, not an entry holding null.
      p.erase("trabajo");
    } else {
      p["trabajo"] = t;
    }
    escribir(d / "proyecto.json", herramientas::volcar(p, herramientas::kFormaIndent2Utf8));
    // The lock names the live process in every row, so a matching lock alone must not be enough to
    // stop it.
    escribir(d / ".ruvo.lock", std::to_string(vivo.pid()) + " 1 0.5");
    const std::string antes = leer(d / "proyecto.json");
    // The empty string stands for a run without the option; --forzar must not loosen the checks.
    for (const char* forzar : {"", "--forzar"}) {
      std::vector<std::string> args = {"detener", "--proyecto", d.string()};
      if (*forzar) args.push_back(forzar);
      auto r = correr(args);
      ASSERT_EQ(r.codigo, 0) << r.error;
      EXPECT_EQ(herramientas::volcar(r.resultado()), R"({"v": 1, "tipo": "resultado", "detenido": false})");
      // Compared as raw text, so even rewriting the same data in another layout would be noticed.
      EXPECT_EQ(leer(d / "proyecto.json"), antes);
      EXPECT_TRUE(fs::exists(d / ".ruvo.lock"));
      EXPECT_FALSE(vivo.sondear()) << "the process was signalled";
    }
  }
}

// --forzar on a process that does not lead its group kills that process only; the lock goes
// only when it names that process.
TEST(Detener, ForzarNoMataElGrupoDeOtro) {
  for (bool cerrojo_suyo : {true, false}) {
    SCOPED_TRACE(cerrojo_suyo ? "cerrojo del trabajo" : "cerrojo de otro");
    Carpeta tmp;
    const fs::path d = tmp / "proyecto";
    proyecto::crear(d, "prueba", {});
    // The helper program prints the number of a child that stays in the helper's process group,
    // which gives a job whose process is not a group leader.
    Motor lider({"grupo", "-"}, {}, RUVO_PRUEBA_MARCO);
    ASSERT_TRUE(lider.esperar_salida("\n")) << lider.error();
    const std::string linea = lider.crudo();
    const pid_t hijo = std::stoi(linea);
    // The precondition of the whole test: if the child led its own group, killing the group would
    // be no mistake.
    ASSERT_NE(::getpgid(hijo), hijo);
    Json p = herramientas::cargar(leer(d / "proyecto.json"));
    // The start lies 5 seconds ahead, so the child is older than the job and passes as its
    // process. rapido is there to show that other fields survive.
    p["trabajo"] = {{"comando", "armar"}, {"estado", "corriendo"}, {"pid", hijo}, {"inicio", ahora_s() + 5}, {"rapido", true}};
    escribir(d / "proyecto.json", herramientas::volcar(p, herramientas::kFormaIndent2Utf8));
    // The first number of the lock is its owner and the last is the progress, which is looked for
    // later as global.
    const std::string marca = std::to_string(cerrojo_suyo ? hijo : lider.pid()) + " 1 0.37";
    escribir(d / ".ruvo.lock", marca);

    auto r = correr({"detener", "--proyecto", d.string(), "--forzar"});
    ASSERT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.resultado()["detenido"], true);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(lider.pid(), 0), 0) << "the leader of the group was killed";
    const Json t = herramientas::cargar(leer(d / "proyecto.json"))["trabajo"];
    EXPECT_EQ(t["estado"], "interrumpido");
    EXPECT_EQ(t["comando"], "armar");
    EXPECT_EQ(t["rapido"], true);
    if (cerrojo_suyo) {
      // The progress must be taken from the lock before the lock is deleted, or 0.37 would be
      // lost.
      EXPECT_EQ(t["global"], 0.37);
      EXPECT_FALSE(fs::exists(d / ".ruvo.lock"));
    } else {
      // Another process's lock stays byte for byte as it was.
      EXPECT_EQ(leer(d / ".ruvo.lock"), marca);
    }
    // The command spared the leader, so the test has to end it.
    lider.senal(SIGKILL);
    lider.terminar();
  }
}

TEST(Licencias, ElArchivoJuntoAlMotor) {
  auto r = correr({"licencias", "--sin-abrir"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const fs::path archivo = r.resultado()["archivo"].get<std::string>();
  // The notices lie one level above the folder of the executable, hence parent_path() twice.
  EXPECT_EQ(archivo, fs::canonical(programa()).parent_path().parent_path() / "THIRD_PARTY_NOTICES.txt");
  EXPECT_EQ(leer(archivo), leer(fs::path(RUVO_SOURCE_DIR) / "THIRD_PARTY_NOTICES.txt"));
}

TEST(Licencias, DondeSeBusca) {
  Carpeta tmp;
  const fs::path motor = tmp / "motor" / "bin";
  const fs::path base = tmp / "base";
  fs::create_directories(motor);
  fs::create_directories(base / "licencias");
  const fs::path junto = tmp / "motor" / ruvo::ARCHIVO_LICENCIAS;
  const fs::path en_base = base / "licencias" / ruvo::ARCHIVO_LICENCIAS;
  const std::string b = base.string();

  // The steps build on each other: nothing exists yet, then only the copy under the base, and at
  // last the one by the engine, which takes precedence.
  EXPECT_EQ(ruvo::buscar_licencias(motor, b), std::nullopt);
  escribir(en_base, "x");
  EXPECT_EQ(ruvo::buscar_licencias(motor, b), en_base);
  EXPECT_EQ(ruvo::buscar_licencias(motor, std::nullopt), std::nullopt);
  // An empty base counts as no base, although the copy under the real one exists by now.
  EXPECT_EQ(ruvo::buscar_licencias(motor, ""), std::nullopt);
  fs::create_directories(junto);  // a folder of that name does not count
  EXPECT_EQ(ruvo::buscar_licencias(motor, b), en_base);
  // The folder has to go before a file can take the same name.
  fs::remove(junto);
  escribir(junto, "x");
  EXPECT_EQ(ruvo::buscar_licencias(motor, b.c_str()), junto);
}

TEST(Texto, BytesComoUtf8ConReemplazo) {
  const std::string f = "\xEF\xBF\xBD";
  // One replacement stands for each longest broken start of a character: E2 82 at the end is one,
  // but ED A0 80 is three, as A0 may not follow ED and neither rest byte can begin a character. In
  // E2 28 A1 the "(" survives between two replacements. Literals such as "\xA9" "a" are split
  // because a following "a" would be read as another hex digit.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"hola", "hola"},
      {"\xA9" "a", f + "a"},                        // a character cut at the start
      {"\x82\xAC" "a", f + f + "a"},                // two leftover bytes: two replacements
      {"a\xE2\x82", "a" + f},                        // cut at the end: one replacement
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC0\xAF", f + f},                           // overlong form
      {"\xED\xA0\x80", f + f + f},                   // surrogate
      {"\xF4\x90\x80\x80", f + f + f + f},           // beyond U+10FFFF
      {"\xE2\x28\xA1", f + "(" + f},
  };
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(ruvo::utf8_con_reemplazo(entrada), salida);
  // Counts characters, not bytes: the four kept here take five bytes, as ñ needs two.
  EXPECT_EQ(ruvo::primeros_caracteres("añob€c", 4), "añob");
  // A text shorter than the limit comes back whole.
  EXPECT_EQ(ruvo::primeros_caracteres("ab", 5), "ab");
}

}  // namespace
