// The frame of a stand-alone program: a body blocked where no wait looks at a stop (the open of a
// FIFO nobody writes) still ends on SIGTERM after the grace period, with the program's status for
// a stop and no child of its own left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "herramientas/programa.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

bool vivo(pid_t pid) {
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < hasta) {
    if (::kill(pid, 0) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Programa, UnCuerpoTrabadoTerminaPorSigtermSinDejarHijos) {
  prueba::Carpeta c;
  const fs::path fifo = c / "cancion.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto p = plataforma::Proceso::lanzar({HERRAMIENTAS_AYUDANTE, "trabado", fifo.string()});
  std::string linea;
  char ch;
  while (::read(p.fd_salida(), &ch, 1) == 1 && ch != '\n') linea += ch;
  ASSERT_EQ(linea.rfind("listo ", 0), 0u) << linea;
  const pid_t hijo = static_cast<pid_t>(std::stol(linea.substr(6)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the open
  const auto t0 = std::chrono::steady_clock::now();
  p.senal(SIGTERM);
  const auto codigo = p.esperar(herramientas::GRACIA_INTERRUPCION_S + 10);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(codigo.has_value()) << "SIGTERM ignored";
  EXPECT_EQ(*codigo, 128 + SIGTERM);
  EXPECT_LT(s, herramientas::GRACIA_INTERRUPCION_S + 2);
  EXPECT_FALSE(vivo(hijo));
}

}  // namespace
