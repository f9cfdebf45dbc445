#include "plataforma/adelantos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/interrupcion.h"

namespace {

using plataforma::Adelantos;
using plataforma::Fondo;

TEST(Adelantos, CadaResultadoSeEntregaUnaVez) {
  Adelantos<int> a;
  a.calcular("x", [] { return 7; });
  a.calcular("x", [] { return 8; });  // already there: not computed again
  EXPECT_TRUE(a.contiene("x"));
  EXPECT_EQ(a.tomar("x"), 7);
  EXPECT_FALSE(a.contiene("x"));
  EXPECT_EQ(a.tomar("x"), std::nullopt);
  EXPECT_EQ(a.tomar("nunca"), std::nullopt);
}

TEST(Adelantos, QuienTomaEsperaElCalculoEnCurso) {
  Adelantos<std::string> a;
  std::promise<void> empezo, seguir;
  std::thread t([&] {
    a.calcular("k", [&] {
      empezo.set_value();
      seguir.get_future().wait();
      return std::string("listo");
    });
  });
  empezo.get_future().wait();
  auto tomado = std::async(std::launch::async, [&] { return a.tomar("k"); });
  EXPECT_EQ(tomado.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  seguir.set_value();
  EXPECT_EQ(tomado.get(), "listo");
  t.join();
}

TEST(Adelantos, UnFalloEsElResultadoYUnaPausaNoDejaNada) {
  Adelantos<int> a;
  a.calcular("mal", []() -> int { throw std::runtime_error("roto"); });
  EXPECT_THROW(a.tomar("mal"), std::runtime_error);
  a.calcular("pausa", []() -> int { throw plataforma::Interrupcion(SIGINT); });
  EXPECT_TRUE(a.contiene("pausa"));
  EXPECT_EQ(a.tomar("pausa"), std::nullopt);
  a.calcular("y", [] { return 1; });
  a.olvidar();
  EXPECT_EQ(a.tomar("y"), std::nullopt);
}

TEST(Fondo, CorreLoEnviadoYAlCerrarSueltaLoNoEmpezado) {
  std::atomic<int> hechas{0};
  std::promise<void> empezo, seguir;
  std::shared_future<void> soltar = seguir.get_future().share();
  {
    Fondo f(1);
    f.enviar([&] {
      empezo.set_value();
      soltar.wait();
      ++hechas;
    });
    for (int i = 0; i < 5; ++i) f.enviar([&] { hechas += 10; });
    empezo.get_future().wait();
    f.descartar();  // the five queued ones never start
    f.enviar([&] { hechas += 100; });
    seguir.set_value();
    f.cerrar();  // waits for the running one; the one sent after may or may not have started
  }
  EXPECT_TRUE(hechas == 1 || hechas == 101) << hechas;

  std::vector<int> orden;
  std::mutex m;
  {
    Fondo f(1);
    for (int i = 0; i < 4; ++i)
      f.enviar([&, i] {
        std::lock_guard lk(m);
        orden.push_back(i);
      });
    while (true) {
      {
        std::lock_guard lk(m);
        if (orden.size() == 4) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(orden, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Fondo, UnTrabajoQueFallaNoDetieneLosOtros) {
  std::atomic<int> hechas{0};
  {
    Fondo f(2);
    f.enviar([] { throw std::runtime_error("x"); });
    for (int i = 0; i < 8; ++i) f.enviar([&] { ++hechas; });
    while (hechas < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(hechas, 8);
}

// Jobs sent in one burst run `hilos` at a time: four jobs that each wait until four are running
// all get there (a pool that starts them one by one would stay at one).
TEST(Fondo, UnaTandaCorreTodosSusHilosALaVez) {
  std::mutex m;
  std::condition_variable cv;
  int dentro = 0, mas = 0;
  {
    Fondo f(4);
    for (int i = 0; i < 8; ++i)
      f.enviar([&] {
        std::unique_lock lk(m);
        ++dentro;
        mas = std::max(mas, dentro);
        cv.notify_all();
        cv.wait_for(lk, std::chrono::seconds(10), [&] { return mas >= 4; });
        --dentro;
      });
    std::unique_lock lk(m);
    EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return mas >= 4; }));
  }
  EXPECT_EQ(mas, 4);
}

// Results put in any order come out by their numbers.
TEST(EnOrden, EntregaPorNumero) {
  plataforma::EnOrden<std::string> e;
  e.poner(2, "c");
  e.poner(0, "a");
  EXPECT_EQ(e.tomar(), "a");
  e.poner(3, "d");
  e.poner(1, "b");
  EXPECT_EQ(e.tomar(), "b");
  // a request ends the taking though the next result is already there
  plataforma::registrar_interrupcion(SIGTERM);
  EXPECT_THROW(e.tomar(), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_EQ(e.tomar(), "c");
  EXPECT_EQ(e.tomar(), "d");
}

TEST(Fondo, ConUnaPausaPendienteNoEmpiezaNada) {
  std::atomic<int> hechas{0};
  plataforma::registrar_interrupcion(SIGINT);
  {
    Fondo f(1);
    for (int i = 0; i < 3; ++i) f.enviar([&] { ++hechas; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  plataforma::limpiar_interrupcion();
  EXPECT_EQ(hechas, 0);
}

// A request that comes while results wait ends the taking: what is already done is not handed on
// after the stop; with no request, the results come in the order they were put.
TEST(Terminados, UnaPausaPendienteNoEntregaLoYaTerminado) {
  plataforma::Terminados<int> t;
  for (int i = 1; i <= 3; ++i) t.poner(i);
  EXPECT_EQ(t.tomar(), 1);
  plataforma::registrar_interrupcion(SIGTERM);
  EXPECT_THROW(t.tomar(), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_EQ(t.tomar(), 2);
}

}  // namespace
