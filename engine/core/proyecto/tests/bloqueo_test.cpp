/*
 * Exercises the project lock `.ruvo.lock`: taking it, writing progress into it, releasing it, and
 * deciding whether a file already there belongs to a live holder. The file's text is a PID, a time
 * in whole seconds and, once progress is saved, a fraction. Single-process tests plant such texts
 * by hand and check what entrar() or vivo() decides; the race test runs two helper processes,
 * synchronised by marker files, through carrera(). Real child processes supply the live and dead
 * PIDs.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "ayuda.h"
#include "plataforma/subproceso.h"
#include "proyecto/bloqueo.h"
#include "proyecto/comun.h"
#include "proyecto/estado.h"

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

// Runs a process to its end and waits for it, so its PID no longer names a process unless the
// system reuses the number.
long long pid_muerto() {
  auto p = plataforma::Proceso::lanzar({"/bin/true"}, prueba::sin_salida());
  long long pid = p.pid();
  p.esperar();
  return pid;
}

// The text entrar() should have just written. It changes with the rounded second, so it has to be
// built right after taking the lock.
std::string mia_ahora() { return std::to_string(::getpid()) + " " + std::to_string(proyecto::redondear_entero(proyecto::ahora())); }

// Moves the modification time back. Counting in milliseconds keeps fractions: 1.5 becomes 1500
// instead of being cut to 1.
void envejecer(const fs::path& p, double segundos) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::milliseconds(static_cast<long long>(segundos * 1000)));
}

TEST(ProyectoBloqueo, TomaAvanzaYLibera) {
  Carpeta c;
  const fs::path dir = c / "nuevo/dir";
  proyecto::Bloqueo b(dir);
  EXPECT_FALSE(fs::exists(dir));  // construction touches nothing
  b.entrar();
  EXPECT_EQ(prueba::leer(dir / ".ruvo.lock"), mia_ahora());
  b.avance(0.123456);
  // Progress follows the unchanged mark, rounded to four decimals: 0.123456 becomes 0.1235, while
  // a whole 1 is written as 1.0.
  EXPECT_EQ(prueba::leer(dir / ".ruvo.lock"), *b.marca() + " 0.1235");
  b.avance(1);
  EXPECT_EQ(prueba::leer(dir / ".ruvo.lock"), *b.marca() + " 1.0");
  EXPECT_EQ(proyecto::avance_guardado(dir), 1.0);
  b.liberar();
  EXPECT_FALSE(fs::exists(dir / ".ruvo.lock"));
  b.avance(0.5);  // after release nothing is written or created
  EXPECT_FALSE(fs::exists(dir / ".ruvo.lock"));
  // A second release must do no harm.
  b.liberar();
}

TEST(ProyectoBloqueo, AvanceNoCreaUnArchivoBorradoPorOtro) {
  Carpeta c;
  proyecto::Bloqueo b(c.ruta());
  b.entrar();
  // Plays another process clearing the lock. Progress must not bring the file back, or the project
  // would look held again.
  fs::remove(c / ".ruvo.lock");
  b.avance(0.3);
  EXPECT_FALSE(fs::exists(c / ".ruvo.lock"));
}

TEST(ProyectoBloqueo, ArchivoEnElCamino) {
  auto vivo = plataforma::Proceso::lanzar({"/bin/sleep", "30"}, prueba::sin_salida());
  const std::string pv = std::to_string(vivo.pid());
  const auto inicio = proyecto::_inicio_proceso(vivo.pid());
  ASSERT_TRUE(inicio.has_value());
  const std::string muerto = std::to_string(pid_muerto());
  const std::string ahora = std::to_string(proyecto::redondear_entero(proyecto::ahora()));
  struct Caso {
    const char* nombre;
    std::string texto;
    double edad;
    long long ocupado;  // -1: taken over
  };
  // A process that began well after the mark cannot have written it, so its PID was reused. With a
  // start at 100.4, the 2 s case writes ceil(100.4) - 2 = 99, a gap of 1.4 s, and counts as held;
  // the 3 s case writes floor(100.4) - 3 = 97, a gap of 3.4 s, and is taken over. An empty file
  // names no holder, so its age decides: at 5 s it is busy with PID 0, at 11 s it is taken over.
  const std::vector<Caso> casos{
      {"PID que no es número", "abc " + ahora, 0, -1},
      {"PID cero", "0 " + ahora, 0, -1},
      {"PID negativo", "-5 " + ahora, 0, -1},
      {"PID muerto", muerto + " " + ahora, 0, -1},
      {"vivo sin marca", pv, 0, vivo.pid()},
      {"vivo con progreso", pv + " " + std::to_string(static_cast<long long>(std::ceil(*inicio))) + " 0.5", 0, vivo.pid()},
      {"empezó 2 s después", pv + " " + std::to_string(static_cast<long long>(std::ceil(*inicio)) - 2), 0, vivo.pid()},
      {"empezó 3 s después", pv + " " + std::to_string(static_cast<long long>(std::floor(*inicio)) - 3), 0, -1},
      {"marca que no es número", pv + " ayer", 0, -1},
      {"vacío reciente", "", 5, 0},
      {"vacío viejo", "", 11, -1},
  };
  for (const auto& caso : casos) {
    Carpeta c;
    const fs::path lock = c / ".ruvo.lock";
    prueba::escribir(lock, caso.texto);
    // Has to follow the write, which sets the modification time to now.
    envejecer(lock, caso.edad);
    proyecto::Bloqueo b(c.ruta());
    try {
      b.entrar();
      EXPECT_EQ(caso.ocupado, -1) << caso.nombre;
      EXPECT_EQ(prueba::leer(lock), mia_ahora()) << caso.nombre;
    } catch (const proyecto::Ocupado& o) {
      EXPECT_EQ(o.pid(), caso.ocupado) << caso.nombre;
      EXPECT_EQ(prueba::leer(lock), caso.texto) << caso.nombre;  // the holder's file is untouched
      EXPECT_FALSE(b.marca()) << caso.nombre;
    }
  }
}

TEST(ProyectoBloqueo, Vivo) {
  auto vivo = plataforma::Proceso::lanzar({"/bin/sleep", "30"}, prueba::sin_salida());
  const Json pid = std::to_string(vivo.pid());
  const double inicio = *proyecto::_inicio_proceso(vivo.pid());
  struct Caso {
    Json pid, desde;
    bool seguro, esperado;
  };
  // With `seguro`, a running PID is not enough: the mark must confirm its identity. Without it, a
  // missing mark is accepted, but one that contradicts the start time still gives false; a mark
  // 1.5 s before the start passes, 2.5 s does not. PIDs may be text or numbers, and malformed,
  // non-positive or oversized ones count as not alive.
  const std::vector<Caso> casos{
      {pid, nullptr, true, false},           // identity unconfirmed: no signal
      {pid, nullptr, false, true},
      {pid, "", false, true},
      {pid, 0, true, false},
      {pid, inicio, true, true},             // confirmed by the start time
      {pid, std::to_string(inicio - 1.5), true, true},
      {pid, inicio - 2.5, false, false},     // started after the mark: another process
      {static_cast<double>(vivo.pid()) + 0.7, inicio, true, true},  // a float PID is truncated
      {"0", nullptr, false, false},
      {"abc", nullptr, false, false},
      {nullptr, nullptr, false, false},
      {-3, nullptr, false, false},
      {99999999999LL, nullptr, false, false},
      {pid_muerto(), nullptr, false, false},
  };
  for (size_t i = 0; i < casos.size(); ++i)
    EXPECT_EQ(proyecto::vivo(casos[i].pid, casos[i].desde, casos[i].seguro), casos[i].esperado) << "caso " << i;
  EXPECT_FALSE(proyecto::_inicio_proceso(pid_muerto()).has_value());
  EXPECT_LE(inicio, proyecto::ahora());
}

// Starts two helpers that race for the lock of `dir`; returns their answers (winner first).
std::vector<std::string> carrera(const fs::path& dir, const fs::path& aux) {
  const fs::path barrera = aux / "ya", soltar = aux / "soltar";
  // `aux` is shared between rounds, and markers left from the last one would let a helper start
  // early or drop the lock at once.
  fs::remove(barrera);
  fs::remove(soltar);
  std::vector<plataforma::Proceso> hijos;
  for (int i = 0; i < 2; ++i)
    hijos.push_back(plataforma::Proceso::lanzar({PROYECTO_AYUDANTE, "bloquear", dir.string(), barrera.string(), soltar.string()},
                                                prueba::con_salida()));
  // Written once both are launched, so they go for the lock at nearly the same moment.
  prueba::escribir(barrera, "");
  // The loser answers and ends at once; the winner holds the lock until told.
  std::vector<std::string> r(2);
  int perdedor = -1;
  for (int vuelta = 0; perdedor < 0; ++vuelta) {
    for (int i = 0; i < 2 && perdedor < 0; ++i)
      if (hijos[i].sondear()) perdedor = i;
    if (perdedor >= 0) break;
    // About 20 s of 1 ms waits. Child 0 then takes the loser's place, and its "ok" in r[1] makes
    // the caller's comparison fail.
    if (vuelta == 20000) {  // both hold the lock: let them go so the test can fail
      prueba::escribir(soltar, "");
      perdedor = 0;
      hijos[0].esperar();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r[1] = plataforma::leer_todo(hijos[perdedor].fd_salida());
  // Comes before reading the winner, whose output stays open until it exits.
  prueba::escribir(soltar, "");
  r[0] = plataforma::leer_todo(hijos[1 - perdedor].fd_salida());
  hijos[1 - perdedor].esperar();
  return r;
}

TEST(ProyectoBloqueo, DosProcesosALaVezGanaUnoSolo) {
  Carpeta c;
  for (int ronda = 0; ronda < 10; ++ronda) {
    // Free project, then a stale lock that both find at the same moment.
    const fs::path dir = c / ("p" + std::to_string(ronda));
    fs::create_directories(dir);
    if (ronda % 2) prueba::escribir(dir / ".ruvo.lock", std::to_string(pid_muerto()) + " 1700000000");
    auto r = carrera(dir, c.ruta());
    ASSERT_EQ(r[0].rfind("ok ", 0), 0u) << "ronda " << ronda << ": " << r[0] << " / " << r[1];
    // Drops "ok " and keeps the rest of the line; the helper ends both answers the same way, so
    // they compare equal.
    const std::string ganador = r[0].substr(3);
    EXPECT_EQ(r[1], "ocupado " + ganador) << "ronda " << ronda;
    // The winner has exited by now, so its release must have removed the file.
    EXPECT_FALSE(fs::exists(dir / ".ruvo.lock"));
  }
}

}  // namespace
