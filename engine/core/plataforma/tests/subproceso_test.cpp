/*
 * Runs real child processes and checks what the parent sees of them: exit codes, captured output,
 * limits, signals, descriptors and interruption. Tests either use ejecutar, which feeds, reads and
 * waits in one call, or start a Proceso and drive its descriptors and wait themselves. The
 * interruption request is state shared by the whole process, so the fixture clears it around each
 * test. Helper threads register a request while the main thread is blocked, and are joined before
 * the test ends normally.
 */
#include "plataforma/subproceso.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"

// Options are given with designated initializers; the unnamed fields keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using plataforma::ejecutar;
using plataforma::OpcionesProceso;
using plataforma::Proceso;

namespace {

const std::string kAyudante = PLATAFORMA_AYUDANTE;

// A request left pending makes a later wait throw, as SinInterrupcionDejaTerminarLaEspera shows,
// so it is cleared on both sides of each test.
class SubprocesoTest : public ::testing::Test {
 protected:
  void SetUp() override { plataforma::limpiar_interrupcion(); }
  void TearDown() override { plataforma::limpiar_interrupcion(); }
};

// Fields "Nombre:\tvalor" of /proc/<pid>/status.
std::map<std::string, std::string> estado_proc(pid_t pid) {
  // If the process is gone the file does not open, the loop never runs and the map is empty;
  // looking up "Name" then gives "".
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::map<std::string, std::string> campos;
  std::string linea;
  while (std::getline(f, linea)) {
    auto dos = linea.find(':');
    if (dos == std::string::npos) continue;
    auto valor = linea.substr(dos + 1);
    valor.erase(0, valor.find_first_not_of(" \t"));
    campos[linea.substr(0, dos)] = valor;
  }
  return campos;
}

// Registers a request from another thread once `pausa` has passed.
std::thread interrumpir_luego(int senal, std::chrono::milliseconds pausa) {
  // Captures by copy, because the parameters are gone before the thread wakes. The caller must
  // join it.
  return std::thread([=] {
    std::this_thread::sleep_for(pausa);
    plataforma::registrar_interrupcion(senal);
  });
}

TEST_F(SubprocesoTest, CodigoDeSalidaYSenal) {
  struct Caso {
    std::vector<std::string> argv;
    int codigo;
  };
  for (const auto& c : std::vector<Caso>{{{kAyudante, "salir", "0"}, 0},
                                         {{kAyudante, "salir", "7"}, 7},
                                         {{"false"}, 1}}) {
    EXPECT_EQ(ejecutar(c.argv).codigo, c.codigo) << c.argv.back();
  }
  auto p = Proceso::lanzar({"sleep", "30"});
  p.senal(SIGTERM);
  // Death by a signal is reported as the negated signal number: SIGTERM is 15, so the code is -15,
  // apart from any exit status.
  EXPECT_EQ(p.esperar(), -SIGTERM);
}

TEST_F(SubprocesoTest, SalidaYErrorGrandesSinBloqueo) {
  const long n = 3 * 1024 * 1024;  // far beyond a pipe's buffer on both streams
  // The helper writes n bytes to each stream. Reading one stream to its end before the other would
  // block the child on the full pipe and hang both sides.
  auto r = ejecutar({kAyudante, "ruido", std::to_string(n)}, {.capturar_error = true});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(static_cast<long>(r.salida.size()), n);
  EXPECT_EQ(static_cast<long>(r.error.size()), n);
  EXPECT_FALSE(r.vencido);
}

TEST_F(SubprocesoTest, ErrorMezcladoEnSalida) {
  auto r = ejecutar({kAyudante, "ruido", "10000"}, {.error_a_salida = true});
  EXPECT_EQ(r.salida.size(), 20000u);
  EXPECT_TRUE(r.error.empty());
}

TEST_F(SubprocesoTest, EntradaGrandeMientrasLaSalidaCorre) {
  std::string entrada;
  for (int i = 0; entrada.size() < 2'000'000; ++i) entrada += "línea " + std::to_string(i) + "\n";
  // cat answers while it is still being fed. Writing all 2 MB before reading would fill its output
  // pipe, cat would stop reading, and neither side could go on.
  auto r = ejecutar({"cat"}, {.entrada = entrada});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, entrada);
}

TEST_F(SubprocesoTest, HijoQueNoLeeLaEntradaNoMataAlPadre) {
  // 1 MiB does not fit in a pipe of the default size, so the write meets a closed reader. An
  // unhandled SIGPIPE there would end this test program.
  std::string entrada(1 << 20, 'a');
  auto r = ejecutar({"true"}, {.entrada = entrada});
  EXPECT_EQ(r.codigo, 0);
}

TEST_F(SubprocesoTest, LimiteDeTiempoMataAlHijo) {
  auto r = ejecutar({"sleep", "30"}, {.limite_s = 0.2});
  EXPECT_TRUE(r.vencido);
  EXPECT_EQ(r.codigo, -SIGKILL);

  // Unlike the limit of ejecutar, which kills, a limit on esperar only ends the wait: the child is
  // still running afterwards.
  auto p = Proceso::lanzar({"sleep", "30"});
  EXPECT_EQ(p.esperar(0.1), std::nullopt);
  EXPECT_TRUE(p.vivo());
  EXPECT_EQ(p.sondear(), std::nullopt);
}

TEST_F(SubprocesoTest, ProgramaInexistente) {
  // A bare name is searched for in PATH and one with slashes is not; both must fail in the parent
  // with an error that names the program.
  for (const auto& programa : {std::string("ruvo-programa-que-no-existe"), std::string("/no/existe/prog")}) {
    try {
      ejecutar({programa});
      FAIL() << programa;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << programa;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(programa));
    }
  }
}

TEST_F(SubprocesoTest, CarpetaYEntorno) {
  auto dir = prueba::carpeta("plataforma-carpeta");
  fs::create_directories(dir);
  // pwd -P prints the path with symbolic links resolved, so the expected side is made canonical
  // too.
  EXPECT_EQ(ejecutar({"pwd", "-P"}, {.carpeta = dir}).salida, fs::canonical(dir).string() + "\n");
  fs::remove_all(dir);

  ::setenv("PLATAFORMA_QUITAR", "x", 1);
  // For a repeated name the last value wins, a value may contain "=", nullopt removes an inherited
  // variable, and the others, such as PATH, stay.
  auto r = ejecutar({"env"}, {.entorno = {{"PLATAFORMA_NUEVA", "uno"},
                                          {"PLATAFORMA_NUEVA", "dos=tres"},
                                          {"PLATAFORMA_QUITAR", std::nullopt}}});
  ::unsetenv("PLATAFORMA_QUITAR");
  EXPECT_THAT(r.salida, ::testing::HasSubstr("\nPLATAFORMA_NUEVA=dos=tres\n"));
  EXPECT_THAT(r.salida, ::testing::Not(::testing::HasSubstr("PLATAFORMA_QUITAR")));
  EXPECT_THAT(r.salida, ::testing::HasSubstr("PATH="));
}

TEST_F(SubprocesoTest, HijoConMascaraVaciaYManejadoresPorDefecto) {
  // The mask and the ignored signals must be set before the launch: a child inherits both, and
  // exec keeps them unless the launcher resets them.
  sigset_t bloquear, previa;
  sigemptyset(&bloquear);
  sigaddset(&bloquear, SIGINT);
  sigaddset(&bloquear, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &bloquear, &previa);
  auto previo_term = ::signal(SIGTERM, SIG_IGN);
  auto previo_hup = ::signal(SIGHUP, SIG_IGN);

  auto p = Proceso::lanzar({"sleep", "30"});
  // Wait until the child is the exec'ed program, not the spawn helper.
  for (int i = 0; i < 500 && estado_proc(p.pid())["Name"] != "sleep"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto estado = estado_proc(p.pid());
  // Read before the handlers are restored below, or the check that the parent ignored the signals
  // would prove nothing.
  auto propio = estado_proc(::getpid());

  pthread_sigmask(SIG_SETMASK, &previa, nullptr);
  ::signal(SIGTERM, previo_term);
  ::signal(SIGHUP, previo_hup);

  EXPECT_NE(propio["SigIgn"], "0000000000000000");  // the parent really ignored them
  EXPECT_EQ(estado["SigBlk"], "0000000000000000");
  EXPECT_EQ(estado["SigIgn"], "0000000000000000");
}

TEST_F(SubprocesoTest, SoloHeredaLasTresPrimerasFds) {
  int fd = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec off on the copy, so 57 would reach the child unless the launcher
  // closes it.
  ASSERT_EQ(::dup2(fd, 57), 57);
  auto r = ejecutar({"ls", "/proc/self/fd"});
  ::close(57);
  ::close(fd);
  std::istringstream s(r.salida);
  std::vector<int> fds;
  for (int x; s >> x;) fds.push_back(x);
  EXPECT_THAT(fds, ::testing::IsSupersetOf({0, 1, 2}));
  EXPECT_THAT(fds, ::testing::Each(::testing::Lt(4)));  // 3 is ls's own directory
}

// Each extra pipe carries what the child writes on its own descriptor, and none past them is open.
TEST_F(SubprocesoTest, SalidasExtraEnLosDescriptoresTresYCuatro) {
  // If descriptor 5 were open, "cinco" would join "tres" on the first extra pipe and break the
  // comparison below.
  auto p = Proceso::lanzar({"sh", "-c", "echo uno; echo tres >&3; echo cuatro >&4; if [ -e /proc/$$/fd/5 ]; then echo cinco >&3; fi"},
                           {.salidas_extra = 2});
  ASSERT_GE(p.fd_extra(0), 0);
  ASSERT_GE(p.fd_extra(1), 0);
  EXPECT_EQ(p.fd_extra(2), -1);
  EXPECT_EQ(plataforma::leer_todo(p.fd_salida()), "uno\n");
  EXPECT_EQ(plataforma::leer_todo(p.fd_extra(0)), "tres\n");
  EXPECT_EQ(plataforma::leer_todo(p.fd_extra(1)), "cuatro\n");
  EXPECT_EQ(p.esperar(), 0);
}

TEST_F(SubprocesoTest, DescartarLlevaSalidaYErrorANull) {
  prueba::Carpeta c("plataforma-descartar");
  // The path after the script arrives as $0. The links go to that file because the script's own
  // output is discarded, and $$ names the main shell, since inside $(...) descriptor 1 is a pipe.
  auto p = Proceso::lanzar({"sh", "-c", "a=$(readlink /proc/$$/fd/1); b=$(readlink /proc/$$/fd/2); echo \"$a $b\" > \"$0\"; echo x; echo y >&2",
                            (c / "fds").string()},
                           {.capturar_salida = true, .capturar_error = true, .descartar = true});
  // descartar wins over both capture options, so there is no pipe to read.
  EXPECT_EQ(p.fd_salida(), -1);
  EXPECT_EQ(p.fd_error(), -1);
  EXPECT_EQ(p.esperar(), 0);
  std::ifstream f(c / "fds");
  std::stringstream t;
  t << f.rdbuf();
  EXPECT_EQ(t.str(), "/dev/null /dev/null\n");
}

TEST_F(SubprocesoTest, InterrupcionDuranteEsperaMataAlHijo) {
  auto p = Proceso::lanzar({"sleep", "30"});
  const pid_t pid = p.pid();
  auto hilo = interrumpir_luego(SIGINT, std::chrono::milliseconds(100));
  try {
    p.esperar();
    FAIL() << "esperar() volvió sin interrupción";
  } catch (const plataforma::Interrupcion& e) {
    EXPECT_EQ(e.senal(), SIGINT);
  }
  hilo.join();
  EXPECT_FALSE(p.vivo());
  // The wait kills and reaps the child before it throws, so the code is already known here.
  EXPECT_EQ(p.codigo(), -SIGKILL);
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(SubprocesoTest, InterrupcionDuranteEjecutar) {
  auto hilo = interrumpir_luego(SIGTERM, std::chrono::milliseconds(100));
  EXPECT_THROW(ejecutar({"sleep", "30"}, {.capturar_error = true}), plataforma::Interrupcion);
  hilo.join();
  // Throwing does not consume the request; it stays pending until it is cleared.
  EXPECT_TRUE(plataforma::interrupcion_pendiente());
}

TEST_F(SubprocesoTest, SinInterrupcionDejaTerminarLaEspera) {
  // Registered before the shield exists: the same request is held back inside the block and throws
  // right after it. Limits still work under the shield.
  plataforma::registrar_interrupcion(SIGINT);
  {
    plataforma::SinInterrupcion sin;
    auto r = ejecutar({kAyudante, "salir", "4"});
    EXPECT_EQ(r.codigo, 4);
    auto p = Proceso::lanzar({"sleep", "30"});
    EXPECT_EQ(p.esperar(0.05), std::nullopt);
  }
  EXPECT_THROW(ejecutar({kAyudante, "salir", "0"}), plataforma::Interrupcion);
}

TEST_F(SubprocesoTest, GrupoPropioYMuerteDelGrupo) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // orphaned grandchildren come back to us
  auto p = Proceso::lanzar({kAyudante, "nieto"}, {.nuevo_grupo = true});
  EXPECT_EQ(::getpgid(p.pid()), p.pid());
  // Read byte by byte up to the newline, which ends the grandchild's pid, rather than to an end of
  // file that may not come while the group runs.
  std::string linea;
  char c;
  while (::read(p.fd_salida(), &c, 1) == 1 && c != '\n') linea += c;
  const pid_t nieto = std::stoi(linea);
  EXPECT_EQ(::getpgid(nieto), p.pid());

  p.matar();
  int estado = 0;
  // Only a parent can wait for a process; this works because the orphan was handed to this
  // subreaper. Its SIGKILL shows that matar reached the whole group.
  ASSERT_EQ(::waitpid(nieto, &estado, 0), nieto);
  EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(SubprocesoTest, DestructorMataYRecoge) {
  pid_t pid;
  {
    auto p = Proceso::lanzar({"sleep", "30"});
    pid = p.pid();
    Proceso movido = std::move(p);
    // A moved-from object gives up its pid, so just one destructor owns the child.
    EXPECT_EQ(p.pid(), -1);
    EXPECT_EQ(movido.pid(), pid);
  }
  // Signal 0 only probes, and it succeeds on a zombie, so ESRCH shows the destructor also reaped
  // the child.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(SubprocesoTest, EscribirAUnLectorQueSeFue) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  try {
    plataforma::escribir_todo(fds[1], "hola");
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::broken_pipe);
  }
  ::close(fds[1]);
  // A SIGPIPE that was blocked during the write would remain pending and strike once unblocked, so
  // none may be left behind.
  sigset_t pendientes;
  sigpending(&pendientes);
  EXPECT_FALSE(sigismember(&pendientes, SIGPIPE));
}

TEST_F(SubprocesoTest, LeerTodoYSuInterrupcion) {
  // The error pipe is never read here; 30000 bytes fit in its default buffer, so the child can
  // still finish.
  auto p = Proceso::lanzar({kAyudante, "ruido", "30000"}, {.capturar_error = true});
  EXPECT_EQ(plataforma::leer_todo(p.fd_salida()).size(), 30000u);
  EXPECT_EQ(p.esperar(), 0);

  int fds[2];
  // The write end stays open and nothing is written, so no data or end of file can end the read,
  // only the request.
  ASSERT_EQ(::pipe(fds), 0);
  auto hilo = interrumpir_luego(SIGINT, std::chrono::milliseconds(50));
  EXPECT_THROW(plataforma::leer_todo(fds[0]), plataforma::Interrupcion);
  hilo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(SubprocesoTest, LeerTodoConLimite) {
  // an end of file within the limit gives everything
  auto p = Proceso::lanzar({kAyudante, "ruido", "30000"}, {.capturar_error = true});
  const auto todo = plataforma::leer_todo(p.fd_salida(), 30.0);
  ASSERT_TRUE(todo);
  EXPECT_EQ(todo->size(), 30000u);
  EXPECT_EQ(p.esperar(), 0);

  // a child that writes and then holds its output open: the limit ends the read
  auto colgado = Proceso::lanzar({"/bin/sh", "-c", "echo hola; exec sleep 30"});
  // When the limit passes the result is empty, even though "hola" had been written.
  EXPECT_FALSE(plataforma::leer_todo(colgado.fd_salida(), 0.3));
  EXPECT_TRUE(colgado.vivo());
  colgado.matar();

  // a request still ends it first
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto hilo = interrumpir_luego(SIGINT, std::chrono::milliseconds(50));
  EXPECT_THROW(plataforma::leer_todo(fds[0], 30.0), plataforma::Interrupcion);
  hilo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
