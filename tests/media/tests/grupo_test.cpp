// A test's own process group keeps the children it stops alive when the group of the runner that
// started it becomes orphaned (the runner's job ends while the tests go on).
#include "prueba/grupo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Whether `pid` is stopped now (its state in /proc, past its name's parenthesis).
bool detenido_ahora(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  const std::string linea((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::size_t k = linea.rfind(')');
  return k != std::string::npos && k + 2 < linea.size() && linea[k + 2] == 'T';
}

// A shell L starts a runner R as a job of its own (its own group), which starts the test T; T
// stops a child W of its own, then L ends: R's group loses its link to the session and is
// orphaned. The runner and the test ignore hang-ups (as under nohup); W takes the default. T looks
// once L has been waited for: the kernel sends an orphaned group's hang-up as L exits, before it
// can be waited for. What T saw of W: 'v' still alive, 'h' dead of SIGHUP, 'x' else.
char tras_quedar_huerfano(bool propio) {
  int respuesta[2], detenido[2], esperado[2];
  if (::pipe(respuesta) != 0 || ::pipe(detenido) != 0 || ::pipe(esperado) != 0) return '?';
  const pid_t lider = ::fork();
  if (lider < 0) return '?';
  if (lider == 0) {
    ::signal(SIGHUP, SIG_IGN);
    if (::fork() == 0) {  // the runner, a job of its own as a shell with job control makes it
      ::setpgid(0, 0);
      if (::fork() == 0) {  // the test
        if (propio) prueba::grupo_propio();
        int listo[2];
        if (::pipe(listo) != 0) ::_exit(3);
        const pid_t w = ::fork();
        if (w == 0) {
          ::signal(SIGHUP, SIG_DFL);
          char uno = 1;
          [[maybe_unused]] auto n = ::write(listo[1], &uno, 1);
          ::pause();
          ::_exit(0);
        }
        char uno;
        [[maybe_unused]] auto n = ::read(listo[0], &uno, 1);  // W hangs up by default now
        ::kill(w, SIGSTOP);
        int estado = 0;
        while (::waitpid(w, &estado, WUNTRACED) == w && !WIFSTOPPED(estado)) {
        }
        n = ::write(detenido[1], &uno, 1);
        n = ::read(esperado[0], &uno, 1);  // L has ended and been waited for
        char visto = 'x';
        // Still stopped: no SIGCONT came, nor the SIGHUP before it. Else it is dead or dying.
        pid_t r = ::waitpid(w, &estado, WNOHANG);
        if (r == 0 && detenido_ahora(w)) {
          visto = 'v';
        } else {
          for (int k = 0; r == 0 && k < 1000; ++k) {  // 10 s at the most
            ::usleep(10000);
            r = ::waitpid(w, &estado, WNOHANG);
          }
          if (r == w && WIFSIGNALED(estado) && WTERMSIG(estado) == SIGHUP) visto = 'h';
        }
        if (r != w) {
          ::kill(w, SIGKILL);
          ::waitpid(w, nullptr, 0);
        }
        n = ::write(respuesta[1], &visto, 1);
        ::_exit(0);
      }
      ::wait(nullptr);
      ::_exit(0);
    }
    char uno;
    [[maybe_unused]] auto n = ::read(detenido[0], &uno, 1);
    ::_exit(0);  // the shell ends while the runner and the test go on
  }
  ::close(respuesta[1]);
  ::close(detenido[0]);
  ::close(detenido[1]);
  ::waitpid(lider, nullptr, 0);
  char uno = 1;
  [[maybe_unused]] auto n = ::write(esperado[1], &uno, 1);
  char visto = '?';
  if (::read(respuesta[0], &visto, 1) != 1) visto = '?';
  ::close(respuesta[0]);
  ::close(esperado[0]);
  ::close(esperado[1]);
  return visto;
}

TEST(GrupoPropio, UnHijoDetenidoSobreviveAQueElGrupoDelCorredorQuedeHuerfano) {
  EXPECT_EQ(tras_quedar_huerfano(false), 'h');  // what the kernel does to a stopped child otherwise
  EXPECT_EQ(tras_quedar_huerfano(true), 'v');
}

}  // namespace
