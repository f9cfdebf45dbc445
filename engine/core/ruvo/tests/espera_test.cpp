// The test job `_espera` run by the real engine inside the long-job frame: its events, its job
// record, its log and timing file, pause and cancel orders, `detener`, a busy project, the checks
// before the job and the progress floor of a resumed job.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "proyecto/manifiesto.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

using namespace prueba_motor;

// Runs the engine as a separate process on a throwaway project and compares what it tells on its
// channel with what it leaves on disk: the job record in proyecto.json, the lock, the log and the
// timing file. A test that interrupts a job waits for one of its events first, so the order
// reaches a job already under way, and reads the record only once the process has ended. The
// helpers read and rewrite the manifest directly, which lets a test plant the job record that the
// next run will find.
Json manifiesto(const fs::path& d) { return herramientas::cargar(leer(d / "proyecto.json")); }

// Reads the manifest from disk on each call, so call it again after a run. Null means that the
// project has no job record at all, as distinct from an empty one.
Json trabajo(const fs::path& d) {
  Json p = manifiesto(d);
  return p.contains("trabajo") ? p["trabajo"] : Json(nullptr);
}

// Rewrites the whole manifest with one key replaced and takes no lock. Call it only while no
// engine works on the project, or one of the two writes is lost.
void anotar_trabajo(const fs::path& d, const Json& t) {
  Json p = manifiesto(d);
  p["trabajo"] = t;
  escribir(d / "proyecto.json", herramientas::volcar(p, herramientas::kFormaIndent2Utf8));
}

double ahora_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The PID of a child that has already ended.
pid_t pid_muerto() {
  // `true` ends at once. The number is free for reuse after the wait, so a case should use it
  // soon.
  auto p = plataforma::Proceso::lanzar({"true"}, {.capturar_salida = false});
  const pid_t pid = p.pid();
  p.esperar();
  return pid;
}

// Each test gets its own instance, hence a new project. The project is a subfolder of the
// temporary one, which leaves room beside it for a camera card or a TMPDIR.
class Espera : public ::testing::Test {
 protected:
  void SetUp() override { proyecto::crear(dir(), "prueba", {}); }
  fs::path dir() const { return tmp_ / "proyecto"; }
  Carpeta tmp_;
};

TEST_F(Espera, UnTrabajoCompletoDejaSuRegistroYSusTiempos) {
  fs::create_directories(dir() / "vista");
  fs::create_directories(dir() / ".vista");
  // Two of these must go, `vista-3.jpg` and `._hoja-12.jpg`. `vista-x.jpg` has no number and
  // `notes.txt` is no picture, so both stay. The hidden `.vista` goes as a whole folder.
  for (const char* f : {"vista/vista-3.jpg", "vista/._hoja-12.jpg", "vista/notes.txt", "vista/vista-x.jpg", ".vista/mosaico-1.jpg"})
    escribir(dir() / f, "x");

  Motor m({"_espera", "--pasos", "30", "--proyecto", dir().string()});
  ASSERT_EQ(m.terminar(), 0) << m.error();

  // Only event lines on the channel: inicio, the stage plan, its stage, progress, one fin ok.
  auto e = m.eventos();
  size_t lineas = std::count(m.crudo().begin(), m.crudo().end(), '\n');
  ASSERT_EQ(lineas, e.size());
  ASSERT_GE(e.size(), 5u) << m.crudo();
  EXPECT_EQ(e[0]["tipo"], "inicio");
  EXPECT_EQ(e[1]["tipo"], "etapas");
  EXPECT_EQ(e[1]["comando"], "_espera");
  EXPECT_EQ(e[2]["tipo"], "etapa");
  EXPECT_EQ(e[2]["id"], "pasos");
  EXPECT_EQ(e.back()["tipo"], "fin");
  EXPECT_EQ(e.back()["estado"], "ok");
  // Starts below zero so that the first report, 0 steps done, passes the strictly rising check.
  long long previo = -1;
  // Skips the three opening events and the closing `fin`. Heartbeats come by the clock and may
  // fall between any two reports, so they are passed over.
  for (size_t i = 3; i + 1 < e.size(); ++i) {
    if (e[i]["tipo"] == "latido") continue;
    ASSERT_EQ(e[i]["tipo"], "progreso") << e[i];
    EXPECT_EQ(e[i]["total"], 30);
    EXPECT_GT(e[i]["hecho"].get<long long>(), previo);
    previo = e[i]["hecho"].get<long long>();
  }
  EXPECT_EQ(e[3]["hecho"], 0);
  EXPECT_LT(previo, 30);  // the end is told by `fin`, not by a report of 30 of 30

  // The job record, the time added to the project, no lock, pictures gone but not other files.
  Json t = trabajo(dir());
  EXPECT_EQ(t["comando"], "_espera");
  EXPECT_EQ(t["estado"], "ok");
  EXPECT_EQ(t["pid"], m.pid());
  // A finished job keeps no `global`: that is the value a paused job resumes from.
  EXPECT_FALSE(t.contains("global"));
  // Only a lower bound, since a loaded machine can make the steps take longer.
  EXPECT_GE(manifiesto(dir())["tiempos"]["_espera"].get<double>(), 2.5);
  EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
  std::vector<std::string> quedan;
  for (const auto& f : fs::directory_iterator(dir() / "vista")) quedan.push_back(f.path().filename().string());
  std::sort(quedan.begin(), quedan.end());
  EXPECT_EQ(quedan, (std::vector<std::string>{"notes.txt", "vista-x.jpg"}));
  EXPECT_FALSE(fs::exists(dir() / ".vista"));

  // One log and one timing file of this run, named alike; what the job printed is in the log
  // and on standard error, never on the channel.
  auto logs = registros(dir(), ".log");
  auto tiempos = registros(dir(), ".tiempos.json");
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_EQ(tiempos.size(), 1u);
  // Drops the 4 characters of ".log", leaving the stem that both files must share.
  const std::string base = logs[0].string().substr(0, logs[0].string().size() - 4);
  EXPECT_EQ(tiempos[0].string(), base + ".tiempos.json");
  EXPECT_TRUE(logs[0].filename().string().ends_with("-_espera.log"));
  const std::string log = leer(logs[0]);
  EXPECT_NE(log.find("  [Tiempos] pasos "), std::string::npos) << log;
  EXPECT_NE(log.find("  [Tiempos] total "), std::string::npos) << log;
  EXPECT_NE(m.error().find("  [Tiempos] total "), std::string::npos);
  EXPECT_EQ(m.crudo().find("[Tiempos]"), std::string::npos);

  Json j = herramientas::cargar(leer(tiempos[0]));
  std::vector<std::string> claves;
  // Keys are gathered in file order, so the comparison fixes their order as well as their names.
  for (const auto& [k, _] : j.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"v", "comando", "estado", "desde", "total_s", "antes", "etapas", "fondo",
                                              "opciones", "maquina", "material"}));
  EXPECT_EQ(j["estado"], "ok");
  ASSERT_EQ(j["etapas"].size(), 1u);
  EXPECT_EQ(j["etapas"][0]["id"], "pasos");
  EXPECT_GE(j["etapas"][0]["s"].get<double>(), 2.5);
  EXPECT_LE(j["etapas"][0]["s"].get<double>(), j["total_s"].get<double>());
  // Indent of one space, non-ASCII kept.
  EXPECT_TRUE(leer(tiempos[0]).starts_with("{\n \"v\": 1,\n \"comando\": \"_espera\",")) << leer(tiempos[0]);
}

// One way to stop the job. `estado` is expected in three places alike: the `fin` event, the job
// record and the timing file.
struct Corte {
  const char* nombre;
  const char* orden;  // written on stdin; nullptr: SIGTERM from outside
  const char* estado;
};

TEST_F(Espera, UnaPausaOCancelacionTerminaElTrabajoEnOrdenYConSuGrupo) {
  const std::vector<Corte> casos = {
      {"pausar", "pausar\n", "pausado"},
      {"cancelar con blancos", "  cancelar \r\n", "cancelado"},
      {"SIGTERM sin orden", nullptr, "pausado"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The cases share one project; without this the timing files of earlier cases would break the
    // count of one below.
    fs::remove_all(dir() / "registros");
    Motor m({"_espera", "--proyecto", dir().string()});
    Json ultimo;
    // The first report may still stand at zero, and the saved progress must be above it, so three
    // are awaited.
    for (int i = 0; i < 3; ++i) {
      auto p = m.esperar("progreso");
      ASSERT_TRUE(p) << m.error();
      ultimo = *p;
    }
    // The engine started with a pipe on stdin leads a group of its own.
    EXPECT_EQ(::getpgid(m.pid()), m.pid());
    ASSERT_TRUE(fs::exists(dir() / ".ruvo.lock"));
    if (c.orden) {
      m.escribir(c.orden);
    } else {
      m.senal(SIGTERM);
    }
    // 130 is the job's own orderly exit, the same for all three cases. A process killed by a
    // signal would show a negative number, as the forced stop below does.
    EXPECT_EQ(m.terminar(), 130) << m.error();
    auto e = m.eventos();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back()["tipo"], "fin");
    EXPECT_EQ(e.back()["estado"], c.estado);
    EXPECT_EQ(m.de_tipo("fin").size(), 1u);
    EXPECT_TRUE(m.de_tipo("error").empty());

    Json t = trabajo(dir());
    EXPECT_EQ(t["estado"], c.estado);
    EXPECT_EQ(t["comando"], "_espera");
    ASSERT_TRUE(t.contains("global"));
    // Not an equality: the job may advance between the last report read here and the moment the
    // order reaches it.
    EXPECT_GE(t["global"].get<double>(), ultimo["global"].get<double>());
    EXPECT_GT(t["global"].get<double>(), 0.0);
    EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
    auto tiempos = registros(dir(), ".tiempos.json");
    ASSERT_EQ(tiempos.size(), 1u);
    EXPECT_EQ(herramientas::cargar(leer(tiempos[0]))["estado"], c.estado);
    // The engine's PID also names its group, as checked above, so it finds children that outlived
    // the engine.
    EXPECT_EQ(grupo_vacio(m.pid()), std::vector<pid_t>{});
    // The next run resumes from the saved progress of a pause.
    anotar_trabajo(dir(), Json::object());
  }
}

// `detener` runs as a second engine process and succeeds with 0, while the job it stops ends with
// 130 and records a pause.
TEST_F(Espera, DetenerPausaElTrabajoVivo) {
  Motor m({"_espera", "--proyecto", dir().string()});
  ASSERT_TRUE(m.esperar("progreso")) << m.error();
  auto d = correr({"detener", "--proyecto", dir().string()});
  ASSERT_EQ(d.codigo, 0) << d.error;
  EXPECT_EQ(herramientas::volcar(d.resultado()), R"({"v": 1, "tipo": "resultado", "detenido": true})");
  EXPECT_EQ(m.terminar(), 130) << m.error();
  EXPECT_EQ(m.eventos().back()["estado"], "pausado");
  EXPECT_EQ(trabajo(dir())["estado"], "pausado");
  EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
}

TEST_F(Espera, DetenerForzadoMataElGrupoYDejaElTrabajoInterrumpido) {
  Motor m({"_espera", "--proyecto", dir().string()});
  ASSERT_TRUE(m.esperar("progreso")) << m.error();
  // The heartbeat writes the progress into the lock every 5 s.
  std::string marca;
  // Two spaces mean three fields, the last being the progress. 150 waits of 100 ms give 15 s,
  // about three heartbeats.
  for (int i = 0; i < 150; ++i) {
    marca = leer(dir() / ".ruvo.lock");
    if (std::count(marca.begin(), marca.end(), ' ') == 2) break;
    std::this_thread::sleep_for(100ms);
  }
  // The loop can also run out of tries; this stops the test before another field is read as the
  // progress.
  ASSERT_EQ(std::count(marca.begin(), marca.end(), ' '), 2) << marca;
  const double avance = std::stod(marca.substr(marca.rfind(' ') + 1));

  auto d = correr({"detener", "--proyecto", dir().string(), "--forzar"});
  ASSERT_EQ(d.codigo, 0) << d.error;
  EXPECT_EQ(d.resultado()["detenido"], true);
  EXPECT_EQ(m.terminar(), -SIGKILL);
  EXPECT_TRUE(m.de_tipo("fin").empty());  // killed at once, no end of its own
  Json t = trabajo(dir());
  EXPECT_EQ(t["estado"], "interrumpido");
  EXPECT_EQ(t["comando"], "_espera");
  // The saved progress is the lock's value rounded to four decimals: 0.123456 becomes 1234.56,
  // then 1235, then 0.1235.
  EXPECT_DOUBLE_EQ(t["global"].get<double>(), std::round(avance * 10000) / 10000);
  EXPECT_FALSE(t.contains("rapido"));
  EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
  EXPECT_EQ(grupo_vacio(m.pid()), std::vector<pid_t>{});
}

TEST_F(Espera, UnProyectoOcupadoSeRechazaSinTocarAlQueTrabaja) {
  Motor primero({"_espera", "--proyecto", dir().string()});
  ASSERT_TRUE(primero.esperar("progreso")) << primero.error();
  // Taken after the first progress event, when the first job is already running, so any later
  // difference would come from the refused one.
  const std::string antes = leer(dir() / "proyecto.json");
  const std::string cerrojo = leer(dir() / ".ruvo.lock");

  auto segundo = correr({"_espera", "--pasos", "3", "--proyecto", dir().string()});
  EXPECT_EQ(segundo.codigo, 3);
  ASSERT_GE(segundo.eventos.size(), 3u);
  EXPECT_EQ(segundo.eventos[1]["codigo"], "proyecto_ocupado");
  EXPECT_EQ(segundo.eventos.back()["estado"], "error");
  EXPECT_EQ(leer(dir() / "proyecto.json"), antes);
  // Compares only the first field, because a heartbeat of the first job may rewrite the progress
  // meanwhile.
  EXPECT_EQ(leer(dir() / ".ruvo.lock").substr(0, cerrojo.find(' ')), cerrojo.substr(0, cerrojo.find(' ')));

  // The first job must still obey its own orders after the refusal.
  primero.escribir("cancelar\n");
  EXPECT_EQ(primero.terminar(), 130);
}

TEST_F(Espera, UnaCamaraQueFaltaRechazaElTrabajoAntesDelCerrojo) {
  const fs::path cam = tmp_ / "tarjeta" / "A001";
  fs::create_directories(cam);
  fs::remove_all(dir());
  // The camera folder exists while the project is made and is removed before the run, like a card
  // pulled out.
  proyecto::crear(dir(), "prueba", {{"A", cam.string()}});
  fs::remove_all(cam);

  struct Caso {
    const char* nombre;
    Json previo;  // the job record before the run
    bool se_marca;
  };
  // The living job borrows this test's own PID, with a start later than the process's own. The
  // dead one has the PID of an ended child, so its record may be replaced.
  const std::vector<Caso> casos = {
      {"sin trabajo previo", Json::object(), true},
      {"con otro trabajo vivo y probado", {{"comando", "analizar"}, {"estado", "corriendo"}, {"pid", ::getpid()}, {"inicio", ahora_s() + 5}}, false},
      {"con un trabajo muerto", {{"comando", "analizar"}, {"estado", "corriendo"}, {"pid", pid_muerto()}, {"inicio", 1}}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    anotar_trabajo(dir(), c.previo);
    auto r = correr({"_espera", "--pasos", "3", "--proyecto", dir().string()});
    EXPECT_EQ(r.codigo, 1);
    ASSERT_GE(r.eventos.size(), 3u);
    EXPECT_EQ(r.eventos[1]["codigo"], "disco_desconectado");
    EXPECT_EQ(r.eventos[1]["carpetas"], Json::array({cam.string()}));
    EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
    Json t = trabajo(dir());
    if (c.se_marca) {
      EXPECT_EQ(t["estado"], "error");
      EXPECT_EQ(t["comando"], "_espera");
      EXPECT_EQ(t["error"]["codigo"], "disco_desconectado");
      EXPECT_EQ(t["error"]["mensaje"], r.eventos[1]["mensaje"]);
      EXPECT_EQ(t["error"]["accion"], r.eventos[1]["accion"]);
    } else {
      // The refused run must leave the record of another job that is still alive exactly as it
      // was.
      EXPECT_EQ(t, c.previo);
    }
  }
}

TEST_F(Espera, UnTrabajoPausadoDelMismoComandoRetomaSuAvance) {
  struct Caso {
    const char* comando;
    const char* estado;
    bool retoma;
  };
  // Both conditions are needed to resume: the same command and a pause. The other two cases break
  // one each.
  for (const auto& c : std::vector<Caso>{{"_espera", "pausado", true}, {"analizar", "pausado", false}, {"_espera", "error", false}}) {
    SCOPED_TRACE(std::string(c.comando) + " " + c.estado);
    anotar_trabajo(dir(), {{"comando", c.comando}, {"estado", c.estado}, {"pid", 1}, {"inicio", 1}, {"global", 0.42}});
    Motor m({"_espera", "--proyecto", dir().string()});
    auto p = m.esperar("progreso");
    ASSERT_TRUE(p) << m.error();
    if (c.retoma) {
      EXPECT_GE((*p)["global"].get<double>(), 0.42);
    } else {
      // A fresh start reports far below the planted 0.42, so 0.1 tells the two apart with room for
      // some steps already done.
      EXPECT_LT((*p)["global"].get<double>(), 0.1);
    }
    m.escribir("cancelar\n");
    EXPECT_EQ(m.terminar(), 130);
  }
}

TEST_F(Espera, ElVisorSeApagaSoloConCero) {
  for (const auto& [valor, prepara] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, true}, {"no", true}, {"0", false}}) {
    SCOPED_TRACE(valor.value_or("(sin variable)"));
    // Removes the folder left by the previous case, so its presence below is the work of this run.
    fs::remove_all(dir() / "vista");
    Motor m({"_espera", "--proyecto", dir().string()}, {{"RUVO_VISTA", valor}});
    ASSERT_TRUE(m.esperar("progreso")) << m.error();
    EXPECT_EQ(fs::is_directory(dir() / "vista"), prepara);
    m.escribir("pausar\n");
    m.terminar();
  }
}

// With no steps there is no progress event at all, yet the stage is still announced and the job
// ends well.
TEST_F(Espera, SinPasosTerminaEnseguida) {
  auto r = correr({"_espera", "--pasos", "0", "--proyecto", dir().string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::vector<std::string> tipos;
  for (const auto& e : r.eventos) tipos.push_back(e["tipo"]);
  EXPECT_EQ(tipos, (std::vector<std::string>{"inicio", "etapas", "etapa", "fin"}));
  EXPECT_EQ(trabajo(dir())["estado"], "ok");
}

TEST_F(Espera, SinProyectoCreaUnoTemporal) {
  const fs::path area = tmp_ / "temporal";
  fs::create_directories(area);
  // TMPDIR points into the test's folder, so the project made there can be found and counted:
  // exactly one entry, with nothing left beside it.
  auto r = correr({"_espera", "--pasos", "1"}, {{"TMPDIR", area.string()}});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.eventos.back()["estado"], "ok");
  std::vector<fs::path> hechas;
  for (const auto& e : fs::directory_iterator(area)) hechas.push_back(e.path());
  ASSERT_EQ(hechas.size(), 1u);
  const Json p = manifiesto(hechas[0]);
  EXPECT_EQ(p["nombre"], "_espera");
  EXPECT_EQ(p["camaras"], Json::array());
  EXPECT_EQ(p["trabajo"]["estado"], "ok");
}

// With `--corto` the order to cancel works the same, but the manifest stays identical byte for
// byte, so no job record is written.
TEST_F(Espera, ElCortoEsUnaOrdenDeComandoCorto) {
  const std::string antes = leer(dir() / "proyecto.json");
  Motor m({"_espera", "--corto", "--proyecto", dir().string()});
  ASSERT_TRUE(m.esperar("inicio"));
  m.escribir("cancelar\n");
  EXPECT_EQ(m.terminar(), 130);
  EXPECT_EQ(m.eventos().back()["estado"], "cancelado");
  EXPECT_EQ(leer(dir() / "proyecto.json"), antes);
  EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
}

}  // namespace
