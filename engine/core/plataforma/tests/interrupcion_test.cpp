/*
 * Exercises the interruption request that a signal leaves behind: how it wakes a wait, how it
 * becomes an Interrupcion, and how a thread can hold it off. The request is shared by the whole
 * process, so the fixture clears it before and after each test. Real signals are sent only to a
 * helper process; the other tests register the request directly.
 */
#include "plataforma/interrupcion.h"

#include <poll.h>
#include <signal.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "plataforma/subproceso.h"

namespace {

const std::string kAyudante = PLATAFORMA_AYUDANTE;

class InterrupcionTest : public ::testing::Test {
 protected:
  void SetUp() override { plataforma::limpiar_interrupcion(); }
  void TearDown() override { plataforma::limpiar_interrupcion(); }
};

bool legible(int fd) {
  // The zero timeout makes poll answer at once, so this asks about the present state and does not
  // wait.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// Reading one byte at a time leaves whatever follows the newline in the pipe for the next call.
// End of file or an error also ends the line, which may then be empty.
std::string leer_linea(int fd) {
  std::string linea;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') linea += c;
  return linea;
}

TEST_F(InterrupcionTest, SenalRealLlegaALaEspera) {
  for (int senal : {SIGINT, SIGTERM}) {
    auto p = plataforma::Proceso::lanzar({kAyudante, "esperar_interrupcion"});
    // The helper must announce itself before the signal is sent, or the signal could arrive before
    // it is ready to handle it.
    ASSERT_EQ(leer_linea(p.fd_salida()), "listo");
    p.senal(senal);
    EXPECT_EQ(leer_linea(p.fd_salida()), "interrumpido " + std::to_string(senal));
    EXPECT_EQ(p.esperar(), 0);
  }
}

TEST_F(InterrupcionTest, TuboLegibleMientrasHayaPedido) {
  const int fd = plataforma::fd_interrupcion();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(legible(fd));
  EXPECT_FALSE(plataforma::interrupcion_pendiente());
  // Many requests must neither fill the pipe nor survive one clearing.
  for (int i = 0; i < 100000; ++i) plataforma::registrar_interrupcion(SIGINT);
  EXPECT_TRUE(legible(fd));
  EXPECT_EQ(plataforma::senal_interrupcion(), SIGINT);
  EXPECT_THROW(plataforma::comprobar_interrupcion(), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_FALSE(legible(fd));
  EXPECT_NO_THROW(plataforma::comprobar_interrupcion());
  // Clearing must leave the pipe usable: a later request makes the same descriptor readable again.
  plataforma::registrar_interrupcion(SIGTERM);
  EXPECT_TRUE(legible(fd));
}

TEST_F(InterrupcionTest, DormirSeCortaYSinInterrupcionEsPorHilo) {
  std::thread avisar([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plataforma::registrar_interrupcion(SIGINT);
  });
  // The wait of 30 seconds has to be cut by the request that the other thread makes after 50 ms.
  EXPECT_THROW(plataforma::dormir(30), plataforma::Interrupcion);
  avisar.join();

  // The SIGINT registered above is still pending, so the calls below stay quiet only because of
  // this guard.
  plataforma::SinInterrupcion sin;
  EXPECT_TRUE(plataforma::interrupcion_suprimida());
  EXPECT_NO_THROW(plataforma::dormir(0.02));
  EXPECT_NO_THROW(plataforma::comprobar_interrupcion());
  bool lanzo_en_otro_hilo = false;
  // A new thread does not inherit the guard. The exception has to be caught inside it, since one
  // that escapes a thread ends the process.
  std::thread([&] {
    try {
      plataforma::comprobar_interrupcion();
    } catch (const plataforma::Interrupcion&) {
      lanzo_en_otro_hilo = true;
    }
  }).join();
  EXPECT_TRUE(lanzo_en_otro_hilo);
}

// A catch that turns failures into warnings: what relanzar_interrupcion lets through and what it
// turns back into the interruption.
TEST_F(InterrupcionTest, RelanzarInterrupcionDesdeUnCatch) {
  struct Caso {
    const char* nombre;
    bool interrupcion;  // the exception handled is an Interrupcion
    bool pendiente;     // a request is pending
    bool suprimida;     // the thread holds SinInterrupcion
    bool lanza;
  };
  const Caso casos[] = {
      {"fallo propio sin pedido", false, false, false, false},
      {"fallo por el pedido", false, true, false, true},
      {"la interrupcion misma", true, true, false, true},
      {"fallo con pedido mientras se guarda", false, true, true, false},
  };
  for (const Caso& c : casos) {
    plataforma::limpiar_interrupcion();
    if (c.pendiente) plataforma::registrar_interrupcion(SIGINT);
    // The optional lets the guard exist only in the cases that ask for it, and it is released at
    // the end of each turn of the loop.
    std::optional<plataforma::SinInterrupcion> sin;
    if (c.suprimida) sin.emplace();
    bool lanzo = false;
    try {
      try {
        if (c.interrupcion) throw plataforma::Interrupcion(SIGINT);
        throw std::runtime_error("ffmpeg terminó con la señal 9");
      } catch (const std::exception&) {
        // Called while the inner exception is being handled. If it returns, the failure counts as
        // swallowed and lanzo stays false; if it throws, the outer catch sees the Interrupcion.
        plataforma::relanzar_interrupcion();
      }
    } catch (const plataforma::Interrupcion& i) {
      lanzo = true;
      EXPECT_EQ(i.senal(), SIGINT) << c.nombre;
    }
    EXPECT_EQ(lanzo, c.lanza) << c.nombre;
  }
}

}  // namespace
