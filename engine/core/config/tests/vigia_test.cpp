/*
 * Runs the watchdog on real child processes and reads their state back from /proc. Each watchdog
 * test builds a Mando, whose atomics the test thread changes and the watchdog thread reads in its
 * next cycle, then waits either for a process state or for a number of cycles. Waiting for cycles
 * is what gives weight to checks that nothing happened. The last two tests call the free functions
 * directly, with no watchdog thread.
 */
#include "config/vigia.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "plataforma/procesos.h"
#include "plataforma/subproceso.h"

namespace config {
namespace {

using namespace std::chrono_literals;

// Process state letter from /proc (T = stopped), '?' when gone.
char estado(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The second field is the command name in parentheses and may itself hold spaces or ')', so the
  // search runs from the end. In "812 (sleep) T 1" the last ')' is followed by a space and then
  // the state, hence fin + 2.
  const auto fin = texto.rfind(')');
  return fin == std::string::npos || fin + 2 >= texto.size() ? '?' : texto[fin + 2];
}

// A process that is gone reads '?' and so counts as not stopped.
bool detenido(pid_t pid) { return estado(pid) == 'T'; }

// Polls `condicion` until it holds or a generous limit passes.
bool esperar(const std::function<bool()>& condicion) {
  const auto limite = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < limite) {
    if (condicion()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return condicion();
}

plataforma::Proceso dormilon() {
  plataforma::OpcionesProceso op;
  op.capturar_salida = false;
  return plataforma::Proceso::lanzar({"/bin/sleep", "60"}, op);
}

// A shell in its own process group that keeps a sleeping child of its own; the whole group is
// killed at the end, so no grandchild outlives the test.
struct Rama {
  plataforma::Proceso sh;
  Rama() {
    plataforma::OpcionesProceso op;
    op.capturar_salida = false;
    op.nuevo_grupo = true;
    // `wait` keeps the shell alive as the parent of the sleep. Without it the shell would exit at
    // once and the sleep would no longer be its descendant.
    sh = plataforma::Proceso::lanzar({"/bin/sh", "-c", "/bin/sleep 60 & wait"}, op);
  }
  ~Rama() {
    // An exception leaving a destructor would end the whole test program, so a group that can't be
    // signalled is let go.
    try {
      plataforma::matar_arbol(sh.pid());
    } catch (const std::system_error&) {
    }
  }
  pid_t pid() const { return sh.pid(); }
};

// Pressure, free disk and callbacks the test controls; counts the watchdog's cycles.
struct Mando {
  std::atomic<int> presion{1};
  std::atomic<double> disco{10.0};
  std::atomic<int> ciclos{0};
  std::mutex cerrojo;
  std::vector<bool> cambios;

  // The callbacks capture `this`, so a Mando must be declared before the watchdog that uses it: it
  // is then destroyed after the thread has been joined.
  VigiaMemoria::Opciones opciones() {
    VigiaMemoria::Opciones op;
    op.cada_s = 0.02;
    op.al_cambiar = [this](bool pausa) {
      std::lock_guard<std::mutex> l(cerrojo);
      cambios.push_back(pausa);
    };
    op.presion = [this] {
      // Pressure is the first thing a cycle reads, so this counts cycles begun, not cycles
      // finished.
      ++ciclos;
      return presion.load();
    };
    op.disco_libre_gb = [this] { return disco.load(); };
    return op;
  }
  std::vector<bool> vistos() {
    std::lock_guard<std::mutex> l(cerrojo);
    return cambios;
  }
  // Lets at least `n` further cycles run.
  void dejar_pasar(int n) {
    // The extra one makes sure n whole cycles have ended. With ciclos at 5 and n = 2 it waits for
    // 8: cycle 5 may have been half done already, but once 8 has begun, 6 and 7 are complete.
    const int hasta = ciclos.load() + n + 1;
    ASSERT_TRUE(esperar([&] { return ciclos.load() >= hasta; }));
  }
};

TEST(Vigia, CriticalPressureStopsAllDescendantsAndNormalPressureContinuesThem) {
  plataforma::Proceso a = dormilon(), b = dormilon();
  Mando m;
  VigiaMemoria vigia(m.opciones());
  m.dejar_pasar(2);
  EXPECT_FALSE(detenido(a.pid()));
  EXPECT_TRUE(m.vistos().empty());

  m.presion = 4;
  ASSERT_TRUE(esperar([&] { return detenido(a.pid()) && detenido(b.pid()); }));
  // The processes show as stopped before the cycle has stored their ids and called back. Waiting
  // lets that finish, and would also reveal a repeated callback.
  m.dejar_pasar(3);
  EXPECT_EQ(m.vistos(), std::vector<bool>{true});
  EXPECT_EQ(vigia.detenidos(), (std::set<pid_t>{a.pid(), b.pid()}));

  // One below critical is enough to continue, since the disk stays at 10 GB.
  m.presion = 3;
  ASSERT_TRUE(esperar([&] { return !detenido(a.pid()) && !detenido(b.pid()); }));
  m.dejar_pasar(3);
  EXPECT_EQ(m.vistos(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(vigia.detenidos().empty());
}

TEST(Vigia, SystemDiskHysteresis) {
  plataforma::Proceso a = dormilon();
  Mando m;
  VigiaMemoria vigia(m.opciones());
  m.disco = 1.6;  // inside the band while nothing is stopped: nothing happens
  m.dejar_pasar(3);
  EXPECT_FALSE(detenido(a.pid()));

  m.disco = 1.4;
  ASSERT_TRUE(esperar([&] { return detenido(a.pid()); }));
  // Above the stopping limit but still below the continuing one, so the process must stay stopped:
  // 1.4 stops, 2.0 holds, 2.5 continues.
  m.disco = 2.0;
  m.dejar_pasar(4);
  EXPECT_TRUE(detenido(a.pid()));
  EXPECT_EQ(m.vistos(), std::vector<bool>{true});

  m.disco = 2.5;
  ASSERT_TRUE(esperar([&] { return !detenido(a.pid()); }));
  m.dejar_pasar(2);
  EXPECT_EQ(m.vistos(), (std::vector<bool>{true, false}));

  // Enough disk but critical pressure keeps them stopped.
  m.presion = 4;
  ASSERT_TRUE(esperar([&] { return detenido(a.pid()); }));
  m.disco = 50.0;
  m.dejar_pasar(3);
  EXPECT_TRUE(detenido(a.pid()));
  EXPECT_EQ(m.vistos(), (std::vector<bool>{true, false, true}));
}

TEST(Vigia, DescendantsThatAppearWhileHoldingAreStoppedWithoutASecondCallback) {
  plataforma::Proceso a = dormilon();
  // The second child and its own child become visible to the watchdog only once both exist.
  std::atomic<bool> mostrar{false};
  Mando m;
  VigiaMemoria::Opciones op = m.opciones();
  op.descendientes = [&] {
    std::vector<pid_t> todos = plataforma::descendientes(::getpid());
    // Until `mostrar` is set the listing holds `a` alone, so the watchdog can't stop the shell
    // before it has started its own child.
    if (!mostrar.load()) std::erase_if(todos, [&](pid_t p) { return p != a.pid(); });
    return todos;
  };
  VigiaMemoria vigia(std::move(op));
  m.presion = 4;
  ASSERT_TRUE(esperar([&] { return detenido(a.pid()); }));

  Rama b;
  // The shell needs a moment to start its child; front() on an empty list would be undefined.
  ASSERT_TRUE(esperar([&] { return !plataforma::descendientes(b.pid()).empty(); }));
  const pid_t nieto = plataforma::descendientes(b.pid()).front();
  EXPECT_FALSE(detenido(b.pid()));
  mostrar = true;

  ASSERT_TRUE(esperar([&] { return detenido(b.pid()) && detenido(nieto); }));
  m.dejar_pasar(3);
  EXPECT_EQ(m.vistos(), std::vector<bool>{true});
  EXPECT_EQ(vigia.detenidos(), (std::set<pid_t>{a.pid(), b.pid(), nieto}));

  m.presion = 1;
  ASSERT_TRUE(esperar([&] { return !detenido(a.pid()) && !detenido(b.pid()) && !detenido(nieto); }));
  m.dejar_pasar(2);
  EXPECT_EQ(m.vistos(), (std::vector<bool>{true, false}));
}

TEST(Vigia, NothingToStopOrUnreadableProbesChangeNothing) {
  plataforma::Proceso a = dormilon();
  {
    Mando m;
    VigiaMemoria::Opciones op = m.opciones();
    op.descendientes = [] { return std::vector<pid_t>{999999999}; };  // gone before it is stopped
    VigiaMemoria vigia(std::move(op));
    m.presion = 4;
    // The signal fails for that id, so no process counts as stopped and no callback is due even at
    // critical pressure.
    m.dejar_pasar(4);
    EXPECT_TRUE(m.vistos().empty());
    EXPECT_TRUE(vigia.detenidos().empty());
  }
  {
    Mando m;
    VigiaMemoria::Opciones op = m.opciones();
    op.presion = [&m]() -> int {
      // This probe replaces the counting one, so it must count before it throws, or dejar_pasar
      // would wait in vain.
      ++m.ciclos;
      throw std::runtime_error("sin lectura");
    };
    VigiaMemoria vigia(std::move(op));
    // Low enough to stop processes by itself, yet the cycle ends at the pressure probe and never
    // gets to act on it.
    m.disco = 0.1;
    m.dejar_pasar(4);
    EXPECT_FALSE(detenido(a.pid()));
    EXPECT_TRUE(m.vistos().empty());
  }
  {
    Mando m;
    VigiaMemoria::Opciones op = m.opciones();
    op.disco_libre_gb = []() -> double { throw std::system_error(EIO, std::generic_category()); };
    VigiaMemoria vigia(std::move(op));
    // Critical pressure is read first, but nothing is decided until both probes have answered.
    m.presion = 4;
    m.dejar_pasar(4);
    EXPECT_FALSE(detenido(a.pid()));
  }
}

TEST(Vigia, ReleaseContinuesEverythingWithoutACallbackAndEndsTheThread) {
  plataforma::Proceso a = dormilon(), b = dormilon();
  Mando m;
  // Held by pointer so the test can destroy it midway and still look at the callbacks afterwards.
  auto vigia = std::make_unique<VigiaMemoria>(m.opciones());
  m.presion = 4;
  ASSERT_TRUE(esperar([&] { return detenido(a.pid()) && detenido(b.pid()); }));
  vigia->soltar();
  ASSERT_TRUE(esperar([&] { return !detenido(a.pid()) && !detenido(b.pid()); }));
  const int ciclos = m.ciclos.load();
  // Five intervals of 20 ms: a thread still running would push the count well past the one cycle
  // allowed below.
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(m.ciclos.load(), ciclos + 1);  // at most the cycle already under way
  EXPECT_FALSE(detenido(a.pid()));
  EXPECT_EQ(m.vistos(), std::vector<bool>{true});
  EXPECT_TRUE(vigia->detenidos().empty());
  vigia->soltar();  // harmless
  // The destructor releases once more, which must not add a callback either.
  vigia.reset();
  EXPECT_EQ(m.vistos(), std::vector<bool>{true});
}

TEST(Vigia, ReleaseDuringAStopStepLeavesNothingStopped) {
  plataforma::Proceso a = dormilon();
  Mando m;
  std::atomic<bool> dentro{false}, soltando{false}, listado{false};
  VigiaMemoria::Opciones op = m.opciones();
  op.descendientes = [&] {
    // Hold the stop step open until the release has begun.
    dentro = true;
    esperar([&] { return soltando.load(); });
    // Time for soltar() to mark the end and block on the lock this cycle holds, so that the stop
    // really happens during the release.
    std::this_thread::sleep_for(100ms);
    listado = true;
    return std::vector<pid_t>{a.pid()};
  };
  VigiaMemoria vigia(std::move(op));
  m.presion = 4;
  ASSERT_TRUE(esperar([&] { return dentro.load(); }));
  // Must come before soltar(), which waits for the cycle that is itself waiting for this flag.
  soltando = true;
  vigia.soltar();
  ASSERT_TRUE(esperar([&] { return listado.load(); }));
  // Whatever that cycle does with its listing has happened well within this pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(detenido(a.pid()));
  EXPECT_TRUE(vigia.detenidos().empty());
}

TEST(Vigia, SignallingStepSkipsProcessesThatAreGone) {
  plataforma::Proceso a = dormilon();
  // The missing id comes first, to show that its failure doesn't keep the next one from being
  // signalled.
  const std::set<pid_t> hechos = senal({999999999, a.pid()}, [](pid_t p) { plataforma::pausar(p); });
  EXPECT_EQ(hechos, std::set<pid_t>{a.pid()});
  EXPECT_TRUE(esperar([&] { return detenido(a.pid()); }));
  senal({a.pid()}, [](pid_t p) { plataforma::reanudar(p); });
  EXPECT_TRUE(esperar([&] { return !detenido(a.pid()); }));
  // Only operating-system errors are skipped; a logic_error passes through.
  EXPECT_THROW(senal({a.pid()}, [](pid_t) { throw std::logic_error("otro"); }), std::logic_error);
}

TEST(Vigia, DescendantsAndSystemDiskOfTheRealMachine) {
  Rama b;
  // The shell and its sleep make two.
  ASSERT_TRUE(esperar([&] { return _descendientes(::getpid()).size() >= 2; }));
  const std::vector<pid_t> todos = _descendientes(::getpid());
  EXPECT_NE(std::find(todos.begin(), todos.end(), b.pid()), todos.end());
  EXPECT_EQ(std::find(todos.begin(), todos.end(), ::getpid()), todos.end());
  EXPECT_GT(_disco_sistema_gb(), 0.0);
}

}  // namespace
}  // namespace config
