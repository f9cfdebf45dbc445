/*
 * Checks the process controls with real children: probing, pausing, resuming, killing a tree,
 * listing descendants, and reading start time and priority. A helper program plays the child that
 * has a grandchild or waits for an interruption, and it reports through its standard output. The
 * fixture makes this process the reaper of orphaned grandchildren, so a test can wait for one
 * after its parent has died.
 */
#include "plataforma/procesos.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using plataforma::Proceso;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

const std::string kAyudante = PLATAFORMA_AYUDANTE;

// State letter of /proc/<pid>/stat (R, S, T, Z...), or '?' when gone.
char estado(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(f, linea)) return '?';
  // The program name is in parentheses and may itself contain spaces or a closing one, so the last
  // ")" is the reliable mark. In "12 (a) b) S 1" the state is two characters after it.
  auto cierre = linea.rfind(')');
  return cierre + 2 < linea.size() ? linea[cierre + 2] : '?';
}

// A state change takes a moment to show in /proc, so this polls up to 1000 times every 2 ms, about
// two seconds, before giving up.
bool llega_a(pid_t pid, char esperado) {
  for (int i = 0; i < 1000; ++i) {
    if (estado(pid) == esperado) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::string leer_linea(int fd) {
  std::string linea;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') linea += c;
  return linea;
}

// A child that leads (or not) its own group, with a grandchild sleeping in that group.
struct ConNieto {
  Proceso hijo;
  pid_t nieto;
  explicit ConNieto(bool grupo) {
    hijo = Proceso::lanzar({kAyudante, "nieto"}, {.nuevo_grupo = grupo});
    // The helper prints the grandchild's pid, so this read also waits until the grandchild exists.
    nieto = std::stoi(leer_linea(hijo.fd_salida()));
  }
};

class ProcesosTest : public ::testing::Test {
 protected:
  // Orphaned grandchildren come back to this process, so they can be reaped and checked.
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    plataforma::limpiar_interrupcion();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
};

// The child has been waited for, so its pid no longer names even a zombie. A child that had ended
// but was not reaped would still be found.
pid_t pid_terminado() {
  auto p = Proceso::lanzar({"true"});
  pid_t pid = p.pid();
  p.esperar();
  return pid;
}

// Fails both when nothing is thrown and when the system_error is of another kind. The predicate
// tipo tells which kind is expected.
void espera_error(const std::function<void()>& f, bool (*tipo)(const std::system_error&), const char* que) {
  try {
    f();
    ADD_FAILURE() << que << ": no falló";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(tipo(e)) << que << ": " << e.what();
  }
}

TEST_F(ProcesosTest, ProcesoInexistenteOPidInvalido) {
  const pid_t muerto = pid_terminado();
  using Op = void (*)(pid_t);
  const std::vector<std::pair<const char*, Op>> ops = {{"sondear_pid", plataforma::sondear_pid},
                                                       {"pausar", plataforma::pausar},
                                                       {"reanudar", plataforma::reanudar},
                                                       {"pedir_pausa", plataforma::pedir_pausa},
                                                       {"matar_arbol", plataforma::matar_arbol}};
  for (const auto& [nombre, op] : ops) {
    // To the kill system call, 0 means the caller's own group and -1 every process it may signal.
    // Both must therefore be refused as nonexistent and not passed on.
    for (pid_t pid : {muerto, 0, -1}) {
      // The capture op = op makes a plain copy, since C++17 does not let a lambda capture a
      // structured binding by name.
      espera_error([&, op = op] { op(pid); }, plataforma::sin_proceso,
                   (std::string(nombre) + "(" + std::to_string(pid) + ")").c_str());
    }
  }
  EXPECT_NO_THROW(plataforma::sondear_pid(::getpid()));
  // Root may signal pid 1, so the permission error can only be expected from an ordinary user.
  if (::geteuid() != 0) {
    espera_error([] { plataforma::sondear_pid(1); }, plataforma::sin_permiso, "sondear_pid(1)");
  }
}

TEST_F(ProcesosTest, PausarYReanudar) {
  auto p = Proceso::lanzar({"sleep", "30"});
  // Waits until sleep is really sleeping, so that the "T" and the later "S" are known to come from
  // the pause and the resume.
  ASSERT_TRUE(llega_a(p.pid(), 'S'));
  plataforma::pausar(p.pid());
  EXPECT_TRUE(llega_a(p.pid(), 'T'));
  plataforma::reanudar(p.pid());
  EXPECT_TRUE(llega_a(p.pid(), 'S'));
  EXPECT_EQ(p.sondear(), std::nullopt);
}

TEST_F(ProcesosTest, MatarArbolDelLiderAcabaConSuGrupo) {
  ConNieto c(true);
  plataforma::matar_arbol(c.hijo.pid());
  // A death by signal is reported as the negated signal number.
  EXPECT_EQ(c.hijo.esperar(), -SIGKILL);
  int st = 0;
  // This wait works only because the grandchild was handed to this process when its parent died,
  // which esperar() above has already confirmed.
  ASSERT_EQ(::waitpid(c.nieto, &st, 0), c.nieto);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
}

TEST_F(ProcesosTest, MatarArbolDeQuienNoLideraSoloAcabaConEl) {
  ConNieto c(false);  // stays in this test's own group
  plataforma::matar_arbol(c.hijo.pid());
  EXPECT_EQ(c.hijo.esperar(), -SIGKILL);
  EXPECT_NO_THROW(plataforma::sondear_pid(c.nieto));
  // With WNOHANG, 0 means a child that has not ended; a process that was not this one's child
  // would give -1. The grandchild is then killed by hand, since nothing else would end it.
  EXPECT_EQ(::waitpid(c.nieto, nullptr, WNOHANG), 0);  // still running
  ::kill(c.nieto, SIGKILL);
  ::waitpid(c.nieto, nullptr, 0);
}

TEST_F(ProcesosTest, DescendientesHallaAlNieto) {
  ConNieto c(true);
  EXPECT_THAT(plataforma::descendientes(c.hijo.pid()), ElementsAre(c.nieto));
  auto mios = plataforma::descendientes(::getpid());
  // This process may have other descendants, so the pair is searched for in the list and only
  // their relative order is checked.
  auto hijo = std::find(mios.begin(), mios.end(), c.hijo.pid());
  auto nieto = std::find(mios.begin(), mios.end(), c.nieto);
  ASSERT_NE(hijo, mios.end());
  ASSERT_NE(nieto, mios.end());
  EXPECT_LT(hijo, nieto);  // children come before their children
  EXPECT_TRUE(plataforma::descendientes(pid_terminado()).empty());
  EXPECT_TRUE(plataforma::descendientes(0).empty());
  plataforma::matar_arbol(c.hijo.pid());
  ::waitpid(c.nieto, nullptr, 0);
}

TEST_F(ProcesosTest, PedirPausaLlegaAlManejador) {
  auto p = Proceso::lanzar({kAyudante, "esperar_interrupcion"});
  ASSERT_EQ(leer_linea(p.fd_salida()), "listo");
  plataforma::pedir_pausa(p.pid());
  EXPECT_EQ(leer_linea(p.fd_salida()), "interrumpido " + std::to_string(SIGINT));
  EXPECT_EQ(p.esperar(), 0);
}

TEST_F(ProcesosTest, RelanzarSenalEjecutaElManejadorPropio) {
  // The handlers stay installed for the whole process, so both signals go back to their default
  // action at the end of the test.
  plataforma::instalar_manejadores_interrupcion();
  plataforma::relanzar_senal(SIGTERM);
  EXPECT_EQ(plataforma::senal_interrupcion(), SIGTERM);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
}

TEST_F(ProcesosTest, InicioDelProceso) {
  const double antes = static_cast<double>(std::time(nullptr));
  auto p = Proceso::lanzar({"sleep", "30"});
  auto inicio = plataforma::inicio_proceso(p.pid());
  ASSERT_TRUE(inicio.has_value());
  // btime has whole seconds: allow that much either way.
  EXPECT_NEAR(*inicio, antes, 2.0);
  auto propio = plataforma::inicio_proceso(::getpid());
  ASSERT_TRUE(propio.has_value());
  // The test process started before its child; the extra second covers rounding between the two
  // readings.
  EXPECT_LE(*propio, *inicio + 1.0);
  for (pid_t malo : {pid_terminado(), 0, -5}) EXPECT_EQ(plataforma::inicio_proceso(malo), std::nullopt) << malo;
}

TEST_F(ProcesosTest, PrioridadBajaSeHereda) {
  // An increment of 0 reads the current niceness without changing it.
  const int base = ::nice(0);
  for (int incremento : {0, 5}) {
    auto r = plataforma::ejecutar({kAyudante, "prioridad", std::to_string(incremento)});
    // Niceness stops at 19, so a base of 16 with an increment of 5 gives 19 and not 21. The helper
    // must print the expected value twice.
    const std::string esperado = std::to_string(std::min(base + incremento, 19));
    EXPECT_EQ(r.salida, esperado + " " + esperado + "\n") << incremento;
  }
  // The change belongs to the helper, so this process must keep its own priority.
  EXPECT_EQ(::nice(0), base);
}

TEST_F(ProcesosTest, TopeDeProcesos) {
  for (int n : {1, 8, 61, 100}) EXPECT_EQ(plataforma::tope_procesos(n), n);
}

}  // namespace
