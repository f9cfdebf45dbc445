// Engine jobs and queries against the built engine: what the page receives for each start, order
// and end, and how the exit waits for paused jobs.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "media/generador.h"
#include "nucleo/trabajos.h"
#include "nucleo_prueba.h"
#include "prueba/entorno.h"

namespace {

using namespace prueba_shell;
using nlohmann::json;
using quelmora::Aplicacion;

// Joins an application to the recorder and to the built engine. The application holds a plain
// pointer to the recorder, so `grabador_` is declared before `app_` and is destroyed after it.
// Tests that need a script instead of the engine replace `app_.recursos` before they start a job.
class Trabajos : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.anfitrion = &grabador_;
    app_.recursos = recursos(c_);
  }
  // A project the engine made itself, for the `_espera` job that reports until paused.
  std::string proyecto() {
    const std::string p = (c_ / "proyecto").string();
    fs::create_directories(c_ / "CamA");
    auto r = llamar(app_, "motor_consultar",
                    {{"args", {"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c_ / "CamA").string()}}});
    // ASSERT cannot be used in a function that returns a value, so a failure here is recorded and
    // the test goes on.
    EXPECT_TRUE(r && r->ok) << (r ? r->texto : "");
    return p;
  }
  // Returns JSON null when the job started, else the error text as a JSON string. A null
  // `potencia` is left out of the arguments altogether.
  json iniciar(const std::string& id, const std::vector<std::string>& args, const json& potencia = nullptr) {
    json a = {{"id", id}, {"args", args}};
    if (!potencia.is_null()) a["potencia"] = potencia;
    auto r = llamar(app_, "motor_iniciar", a);
    EXPECT_TRUE(r.has_value());
    return r->ok ? json::parse(r->texto) : json(r->texto);
  }

  prueba::Carpeta c_{"quelmora-trabajos"};
  Grabador grabador_;
  Aplicacion app_;
};

TEST_F(Trabajos, LaConsultaDeVersionTraeInicioResultadoYFin) {
  auto r = llamar(app_, "motor_consultar", {{"args", {"version"}}});
  ASSERT_TRUE(r && r->ok) << (r ? r->texto : "");
  json lista = json::parse(r->texto);
  ASSERT_EQ(lista.size(), 3u) << r->texto;
  EXPECT_EQ(lista[0]["tipo"], "inicio");
  EXPECT_EQ(lista[1]["tipo"], "resultado");
  EXPECT_EQ(lista[1]["contrato"], 1);
  EXPECT_EQ(lista[2]["tipo"], "fin");
  // A failing command still answers its events.
  r = llamar(app_, "motor_consultar", {{"args", {"estado", "--proyecto", (c_ / "no-hay").string()}}});
  // `ok` tells that the engine ran and its output was read, not that its command succeeded; the
  // project asked for does not exist.
  ASSERT_TRUE(r && r->ok) << r->texto;
  lista = json::parse(r->texto);
  ASSERT_FALSE(lista.empty());
  EXPECT_EQ(lista.back()["tipo"], "fin");
}

// Runs a real analysis on a two-second video, with transcription and speeches turned off when the
// project is created.
TEST_F(Trabajos, UnAnalisisLlegaEnOrdenYDejaLaTabla) {
  medios_prueba::Video v;
  v.duracion = 2.0;
  const std::string p = (c_ / "proyecto").string();
  fs::create_directories(c_ / "CamA");
  fs::copy_file(medios_prueba::video(v), c_ / "CamA" / "C0001.mp4");
  auto r = llamar(app_, "motor_consultar",
                  {{"args", {"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c_ / "CamA").string(),
                             "--sin-transcribir", "--sin-discursos"}}});
  ASSERT_TRUE(r && r->ok) << r->texto;
  EXPECT_EQ(iniciar("t1", {"analizar", "--proyecto", p}), json(nullptr));
  ASSERT_TRUE(grabador_.esperar("motor:t1", "fin", 240s));
  // The reader removes the entry after its last event, so once the entry is gone the recorded list
  // is complete.
  ASSERT_TRUE(sin_entrada(app_, "t1"));
  auto e = grabador_.de("motor:t1");
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e.front()["tipo"], "inicio");
  EXPECT_EQ(e.front()["comando"], "analizar");
  EXPECT_EQ(e.back()["tipo"], "fin");
  EXPECT_EQ(e.back()["estado"], "ok") << e.back();
  // Progress is relayed while it comes, in the engine's order: its global fraction never falls.
  double global = -1;
  // The count proves that the loop checked something; without it, a job that reported no global
  // fraction would pass.
  int progresos = 0;
  for (const auto& x : e)
    if (x["tipo"] == "progreso" && x.contains("global")) {
      EXPECT_GE(x["global"].get<double>(), global);
      global = x["global"].get<double>();
      ++progresos;
    }
  EXPECT_GT(progresos, 0);
  // The engine's end must be the last event and the only one of its kind.
  for (size_t i = 0; i + 1 < e.size(); ++i) EXPECT_NE(e[i]["tipo"], "fin") << i;
}

TEST_F(Trabajos, PausarTerminaElGrupoYTraeElFinDelMotor) {
  const std::string p = proyecto();
  iniciar("t2", {"_espera", "--proyecto", p});
  // The first progress event shows that the engine is up and at work before it gets the order.
  ASSERT_TRUE(grabador_.esperar("motor:t2", "progreso"));
  // The pid is taken now because the entry is gone once the job ends. As the engine leads its
  // group, the same number later serves to look for survivors.
  auto pid = pid_de(app_, "t2");
  ASSERT_TRUE(pid);
  EXPECT_EQ(::getpgid(*pid), *pid);  // the engine leads a group of its own
  auto r = llamar(app_, "motor_control", {{"id", "t2"}, {"orden", "pausar"}});
  ASSERT_TRUE(r && r->ok) << r->texto;
  EXPECT_EQ(r->texto, "null");
  ASSERT_TRUE(sin_entrada(app_, "t2"));
  auto e = grabador_.de("motor:t2");
  EXPECT_EQ(e.back()["tipo"], "fin");
  // "pausado" comes from the engine itself; the shell's synthetic end would say "interrumpido".
  EXPECT_EQ(e.back()["estado"], "pausado");
  EXPECT_FALSE(grupo_vivo(*pid));
  // The job has left the table: an order for it now is refused.
  r = llamar(app_, "motor_control", {{"id", "t2"}, {"orden", "pausar"}});
  EXPECT_EQ(r->texto, "no hay un trabajo con ese id");
}

// The signal goes to the engine's pid alone and cannot be caught, so the engine has no chance to
// write its own end. The reader sees the output close without a "fin" and must supply exactly one.
TEST_F(Trabajos, UnMotorMatadoTraeUnSoloFinInterrumpido) {
  const std::string p = proyecto();
  iniciar("t3", {"_espera", "--proyecto", p});
  ASSERT_TRUE(grabador_.esperar("motor:t3", "progreso"));
  auto pid = pid_de(app_, "t3");
  ASSERT_TRUE(pid);
  ::kill(*pid, SIGKILL);
  ASSERT_TRUE(sin_entrada(app_, "t3"));
  auto e = grabador_.de("motor:t3");
  int fines = 0;
  for (const auto& x : e) fines += x["tipo"] == "fin";
  EXPECT_EQ(fines, 1);
  // Both sides are parsed, so spacing and key order do not matter.
  EXPECT_EQ(e.back(), json::parse(quelmora::FIN_INTERRUMPIDO));
  ::kill(-*pid, SIGKILL);  // workers the killed engine could not stop
}

TEST_F(Trabajos, LaPotenciaSePasaSoloParaLivianaYEquilibrada) {
  prueba::Carpeta c("quelmora-potencia");
  // In the shell, `${VAR-ausente}` without a colon gives "ausente" only when the variable is
  // unset; one set to empty would print nothing. The row with an empty `potencia` therefore proves
  // that the variable is not passed at all.
  app_.recursos = recursos(c, R"(printf '{"tipo": "potencia", "valor": "%s"}\n' "${QUELMORA_POTENCIA-ausente}")" "\n");
  // Takes the variable out of the test's own environment, from which the script could otherwise
  // inherit a value.
  prueba::Entorno sin("QUELMORA_POTENCIA", nullptr);
  struct Caso {
    json potencia;
    const char* visto;
  };
  // Only the two exact lower-case words reach the engine. "toda", a different case, null and the
  // empty text all leave the variable unset, and none of them is an error.
  const std::vector<Caso> casos = {
      {"liviana", "liviana"}, {"equilibrada", "equilibrada"}, {"toda", "ausente"},
      {"Liviana", "ausente"}, {nullptr, "ausente"},           {"", "ausente"},
  };
  int n = 0;
  for (const auto& caso : casos) {
    // Each row needs an id of its own, because the recorder keeps all events and `esperar` would
    // be satisfied by an earlier row's end.
    const std::string id = "p" + std::to_string(n++);
    SCOPED_TRACE(caso.potencia.dump());
    json a = {{"id", id}, {"args", json::array()}, {"potencia", caso.potencia}};
    auto r = llamar(app_, "motor_iniciar", a);
    ASSERT_TRUE(r && r->ok) << r->texto;
    ASSERT_TRUE(grabador_.esperar("motor:" + id, "fin"));
    auto e = grabador_.de("motor:" + id);
    // One line from the script and the synthetic end, since the script prints no "fin".
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0]["valor"], caso.visto);
  }
  // Absent altogether.
  auto r = llamar(app_, "motor_iniciar", {{"id", "px"}, {"args", json::array()}});
  ASSERT_TRUE(r && r->ok) << r->texto;
  ASSERT_TRUE(grabador_.esperar("motor:px", "fin"));
  EXPECT_EQ(grabador_.de("motor:px")[0]["valor"], "ausente");
}

TEST_F(Trabajos, SinMotorNadaArrancaYNoQuedaEntrada) {
  prueba::Carpeta vacia("quelmora-sin-motor");
  // The two ways to lack an engine, a resources folder without motor/ruvo and no resources folder
  // at all, must give the same answers.
  for (std::optional<fs::path> rec : {std::optional<fs::path>(vacia.ruta()), std::optional<fs::path>()}) {
    app_.recursos = rec;
    EXPECT_EQ(quelmora::engine_command(app_, {"version"}).programa, quelmora::MOTOR_AUSENTE);
    auto r = llamar(app_, "motor_iniciar", {{"id", "t4"}, {"args", {"version"}}});
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->texto, "No such file or directory (os error 2)");
    EXPECT_FALSE(pid_de(app_, "t4"));
    r = llamar(app_, "motor_consultar", {{"args", {"version"}}});
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->texto, "No such file or directory (os error 2)");
  }
  // A start that fails is told only through the answer: no event is sent, not even a synthetic
  // end.
  EXPECT_TRUE(grabador_.todos().empty());
}

// A file name on Linux may hold bytes that are not UTF-8. The engine writes them as lone surrogate
// escapes, and the shell must relay those lines instead of dropping them as bad JSON.
TEST_F(Trabajos, UnaCarpetaDeNombreNoUtf8SeInspeccionaYLosEventosSiguen) {
  const fs::path rara = c_ / std::string("Cam\xff\xfe-\xc3");
  fs::create_directories(rara);
  auto r = llamar(app_, "motor_consultar", {{"args", {"inspeccionar", rara.string()}}});
  ASSERT_TRUE(r && r->ok) << r->texto;
  json lista = json::parse(r->texto, nullptr, false);
  // The engine's escapes of the raw bytes pass through unchanged.
  EXPECT_NE(r->texto.find("\\udcff\\udcfe"), std::string::npos) << r->texto;
  // The answer is searched as text because the JSON library refuses lone surrogate escapes when it
  // parses.
  bool hay_resultado = r->texto.find("\"tipo\": \"resultado\"") != std::string::npos;
  EXPECT_TRUE(hay_resultado) << r->texto;
  // As a job: the line with the escapes and the engine's own end both arrive.
  iniciar("t5", {"inspeccionar", rara.string()});
  ASSERT_TRUE(sin_entrada(app_, "t5"));
  // `de` would parse each payload and throw on those same escapes, so the raw events are used.
  auto todos = grabador_.todos();
  ASSERT_GE(todos.size(), 3u);
  bool escapada = false;
  for (const auto& e : todos) escapada |= e.carga.find("\\udcff") != std::string::npos;
  EXPECT_TRUE(escapada);
  EXPECT_NE(todos.back().carga.find("\"fin\""), std::string::npos);
  // The last event must be the engine's own end, not the synthetic one.
  EXPECT_EQ(todos.back().carga.find("interrumpido"), std::string::npos) << todos.back().carga;
}

TEST_F(Trabajos, LineasRarasDeUnTrabajoNoCortanLaLectura) {
  prueba::Carpeta c("quelmora-lineas");
  // CRLF, a blank line, a line that is not JSON, raw bytes that are not UTF-8, a `fin` followed
  // by one more line, and a last line without its line feed.
  app_.recursos = recursos(c, "printf '{\"tipo\": \"a\"}\\r\\n\\nno es json\\n{\"tipo\": \"b\", \"x\": \"\\377\"}\\n"
                              "{\"tipo\": \"fin\", \"estado\": \"ok\"}\\n{\"tipo\": \"c\"}'\n");
  iniciar("t6", {});
  ASSERT_TRUE(sin_entrada(app_, "t6"));
  auto e = grabador_.de("motor:t6");
  std::vector<std::string> tipos;
  for (const auto& x : e) tipos.push_back(x["tipo"]);
  // The blank line and the one that is not JSON leave no event. "c" is relayed although it follows
  // the "fin" and lacks a line feed, and no synthetic end comes after it because a "fin" was
  // already seen.
  EXPECT_EQ(tipos, (std::vector<std::string>{"a", "b", "fin", "c"}));
  // The script's octal \377 is the byte 0xff, which arrives as one replacement character, U+FFFD.
  EXPECT_EQ(e[1]["x"], "\xef\xbf\xbd");
}

// A second start under the same id takes over the entry. The first job's reader must then
// recognise by its entry number that the entry is no longer its own, or its end would erase the
// second job and leave it without orders.
TEST_F(Trabajos, DosInicosConUnIdDejanLaEntradaDelSegundo) {
  const std::string p = proyecto();
  prueba::Carpeta c2("quelmora-otro");
  iniciar("t7", {"_espera", "--proyecto", p});
  ASSERT_TRUE(grabador_.esperar("motor:t7", "progreso"));
  auto primero = pid_de(app_, "t7");
  // The second job of the same id: a script that waits on its input and echoes the order.
  app_.recursos = recursos(c2, "read orden\nprintf '{\"tipo\": \"orden\", \"valor\": \"%s\"}\\n' \"$orden\"\n");
  iniciar("t7", {});
  auto segundo = pid_de(app_, "t7");
  // A different pid shows that the table already points to the second job.
  ASSERT_TRUE(segundo && *segundo != *primero);
  // The first engine lost its input; when its output ends, it removes nothing of the second.
  ::kill(-*primero, SIGKILL);
  // Nothing announces that a reader left the table alone, so the test gives the first one time to
  // end before it looks.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(pid_de(app_, "t7"), segundo);
  auto r = llamar(app_, "motor_control", {{"id", "t7"}, {"orden", "cancelar"}});
  ASSERT_TRUE(r->ok) << r->texto;
  ASSERT_TRUE(sin_entrada(app_, "t7"));
  // Both jobs sent their events under the same name, so the echoed order is searched for among all
  // of them.
  bool visto = false;
  for (const auto& x : grabador_.de("motor:t7")) visto |= x["tipo"] == "orden" && x["valor"] == "cancelar";
  EXPECT_TRUE(visto);
}

TEST_F(Trabajos, UnLectorQueNoArrancaParaElGrupoYNoDejaEntrada) {
  prueba::Carpeta c("quelmora-lector");
  // The script has a child in the background, so its group holds more than one process when the
  // reader fails to start.
  app_.recursos = recursos(c, "sleep 30 & sleep 30\n");
  // Takes the place of the thread launcher and fails as the system does when it can give no more
  // threads. By then the engine may be running, so the start has to be undone and not just
  // reported.
  app_.lanzar_hilo = [](std::function<void()>) {
    throw std::system_error(EAGAIN, std::system_category(), "pthread_create");
  };
  auto e = quelmora::spawn_engine(app_, "t8", {}, std::nullopt);
  ASSERT_TRUE(e);
  // Same form as for a missing engine: the system's message and then the error number, which for
  // EAGAIN is 11 on Linux.
  EXPECT_EQ(*e, "Resource temporarily unavailable (os error 11)");
  EXPECT_FALSE(pid_de(app_, "t8"));
}

TEST_F(Trabajos, TextosExactosDeLasOrdenesYArgumentos) {
  struct Caso {
    const char* comando;
    json args;
    const char* texto;
  };
  // The first two rows use the same unknown id, which shows that the order word is checked before
  // the table is searched. A missing argument and one of the wrong type have different texts, and
  // both name the argument and the order.
  const std::vector<Caso> casos = {
      {"motor_control", {{"id", "nadie"}, {"orden", "Pausar"}}, "orden desconocida: Pausar"},
      {"motor_control", {{"id", "nadie"}, {"orden", "pausar"}}, "no hay un trabajo con ese id"},
      {"cancelar_medios", {{"token", -1}},
       "argumento `token` inválido en la orden `cancelar_medios`: se esperaba un entero sin signo de 64 bits"},
      {"cancelar_medios", {{"token", 1.5}},
       "argumento `token` inválido en la orden `cancelar_medios`: se esperaba un entero sin signo de 64 bits"},
      {"motor_iniciar", {{"args", json::array()}}, "falta el argumento `id` de la orden `motor_iniciar`"},
      {"motor_consultar", {{"args", "version"}},
       "argumento `args` inválido en la orden `motor_consultar`: se esperaba una lista de textos"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.comando + (" " + c.args.dump()));
    auto r = llamar(app_, c.comando, c.args);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->texto, c.texto);
  }
  // Names the shell does not answer, a case difference included.
  for (const char* n : {"conector_abrir", "salir", "Motor_control"}) EXPECT_FALSE(llamar(app_, n)) << n;
  // Tokens: the largest one is taken, twice is fine.
  for (int i = 0; i < 2; ++i) {
    // The largest token does not fit a signed 64-bit integer, so it must be read as unsigned all
    // the way.
    auto r = llamar(app_, "cancelar_medios", {{"token", UINT64_MAX}});
    ASSERT_TRUE(r->ok) << r->texto;
    EXPECT_EQ(r->texto, "null");
  }
  // Cancelling twice leaves a single element, as the tokens are kept in a set.
  EXPECT_EQ(app_.fichas_canceladas, std::set<std::uint64_t>{UINT64_MAX});
  // No listener: the base URL is empty, always the same.
  EXPECT_EQ(llamar(app_, "videos_base")->texto, "\"\"");
  // The support route: unset and empty read as empty; set, each value as it stands.
  struct Ruta {
    const char* direccion;
    const char* correo;
    const char* texto;
  };
  for (const Ruta& c : {Ruta{nullptr, nullptr, R"({"correo":"","direccion":""})"},
                        Ruta{"", "", R"({"correo":"","direccion":""})"},
                        Ruta{"http://127.0.0.1:9", "ana@ejemplo.org", R"({"correo":"ana@ejemplo.org","direccion":"http://127.0.0.1:9"})"}}) {
    // Both variables hold for one turn of the loop, so no row sees the values of the one before.
    prueba::Entorno d("QUELMORA_SOPORTE", c.direccion);
    prueba::Entorno m("QUELMORA_SOPORTE_CORREO", c.correo);
    auto r = llamar(app_, "soporte");
    ASSERT_TRUE(r && r->ok);
    EXPECT_EQ(r->texto, c.texto);
  }
}

// Two jobs of different projects run when the exit is asked for. It must be held, both must end as
// paused, and the exit must follow the later of the two ends without using up the rest of the
// wait.
TEST_F(Trabajos, SalirPausaTodoYSaleTrasElUltimoFin) {
  EXPECT_TRUE(quelmora::stop_jobs_on_exit(app_));  // nothing runs: the exit goes ahead
  const std::string p = proyecto();
  iniciar("a", {"_espera", "--proyecto", p});
  ASSERT_TRUE(grabador_.esperar("motor:a", "progreso"));
  // A second job of another project.
  prueba::Carpeta otro("quelmora-otro");
  fs::create_directories(otro / "CamA");
  const std::string p2 = (otro / "p").string();
  ASSERT_TRUE(llamar(app_, "motor_consultar",
                     {{"args", {"crear", "--proyecto", p2, "--nombre", "M", "--camara", "A=" + (otro / "CamA").string()}}})->ok);
  iniciar("b", {"_espera", "--proyecto", p2});
  ASSERT_TRUE(grabador_.esperar("motor:b", "progreso"));
  EXPECT_FALSE(quelmora::stop_jobs_on_exit(app_));
  // This allows more than the default limit of 15 s, so a slow exit shows up in the timing checks
  // below and not as a missing code.
  auto codigo = grabador_.esperar_salida(20s);
  ASSERT_EQ(codigo, 0);
  // Starts at the clock's epoch, so the first event compared replaces it and the maximum ends as
  // the time of the last event of either job.
  Reloj::time_point ultimo{};
  for (const auto& id : {"a", "b"}) {
    auto e = grabador_.de(std::string("motor:") + id);
    EXPECT_EQ(e.back()["estado"], "pausado") << id;
    for (const auto& x : grabador_.todos())
      if (x.nombre == std::string("motor:") + id) ultimo = std::max(ultimo, x.cuando);
  }
  const auto tras = grabador_.salida_cuando() - ultimo;
  EXPECT_GE(tras, 0ms);
  // Far below the 15 s limit: the exit is triggered by the jobs' end and not by the wait running
  // out.
  EXPECT_LT(tras, 400ms);
}

TEST_F(Trabajos, SalirNoEsperaMasQueElLimiteYNoMataAlQueSigue) {
  EXPECT_EQ(app_.espera_salida, 15000ms);
  prueba::Carpeta c("quelmora-sordo");
  // The script ignores TERM, and an ignored signal stays ignored across `exec`. `sleep` never
  // reads its input, so "pausar" has no effect, and `exec` keeps the pid, so the one in the table
  // is that of `sleep`.
  app_.recursos = recursos(c, "trap '' TERM\nprintf '{\"tipo\": \"ya\"}\\n'\nexec sleep 30\n");
  // Shortens the wait so that the limit is reached quickly; the default was checked above.
  app_.espera_salida = 1500ms;
  iniciar("s", {});
  // "ya" is printed after the trap is set, so from here on the job is known to be deaf to TERM.
  ASSERT_TRUE(grabador_.esperar("motor:s", "ya"));
  auto pid = pid_de(app_, "s");
  const auto desde = Reloj::now();
  EXPECT_FALSE(quelmora::stop_jobs_on_exit(app_));
  ASSERT_EQ(grabador_.esperar_salida(10s), 0);
  const auto espera = grabador_.salida_cuando() - desde;
  // The lower bound proves that the whole wait was spent on the deaf job; the upper one leaves 700
  // ms for the watcher to notice.
  EXPECT_GE(espera, 1500ms);
  EXPECT_LT(espera, 2200ms);
  // Signal 0 delivers nothing and only tells whether the process exists.
  EXPECT_EQ(::kill(*pid, 0), 0);  // left running
  ::kill(-*pid, SIGKILL);
  // The reader is still at work after the exit was granted: once the group is killed, it supplies
  // the synthetic end.
  ASSERT_TRUE(grabador_.esperar("motor:s", "fin"));
}

}  // namespace
