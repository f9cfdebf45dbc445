// The last resort of a process the allocator gave up on, run in a helper process under a bounded
// address space: an abort or a fault leaves exactly the lines made in advance, the exit code, no
// core and nothing the process started; without a bound a crash stays a crash.
#include "plataforma/espacio.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/programa.h"

namespace {

namespace fs = std::filesystem;

// Whether `pid` is a live process (not gone, not a zombie).
bool vivo(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(in, linea)) return false;
  const auto cierre = linea.rfind(')');
  return cierre != std::string::npos && cierre + 2 < linea.size() && linea[cierre + 2] != 'Z';
}

bool muere(pid_t pid) {
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (vivo(pid) && std::chrono::steady_clock::now() < hasta) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !vivo(pid);
}

// The helper's failure `como` under `limites` (prlimit options), in the working folder `carpeta`.
plataforma::ResultadoProceso rendirse(const std::string& como, const std::vector<std::string>& limites,
                                      const fs::path& carpeta) {
  std::vector<std::string> argv = {"/usr/bin/prlimit"};
  argv.insert(argv.end(), limites.begin(), limites.end());
  argv.insert(argv.end(), {"--", PLATAFORMA_AYUDANTE, "rendirse", como});
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.carpeta = carpeta;
  o.limite_s = 60.0;
  return plataforma::ejecutar(argv, o);
}

// Lines already said (the run's own error, before its `fin` failed) are not said twice.
TEST(FinalSinMemoria, LoYaDichoNoSeDiceOtraVez) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  prueba::Carpeta c;
  const auto r = rendirse("dicho", {"--as=" + std::to_string(std::uint64_t{2} << 30), "--core=0"}, c.ruta());
  ASSERT_FALSE(r.vencido);
  EXPECT_EQ(r.salida, "dos\n");
  EXPECT_EQ(r.codigo, 3) << r.error;
}

TEST(FinalSinMemoria, EnEspacioAcotadoUnAbortoOUnaFallaDejaSusLineasYSuCodigo) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  for (const char* como : {"abortar", "violar", "bus", "pila"}) {
    SCOPED_TRACE(como);
    prueba::Carpeta c;
    // Cores allowed, and written into the working folder when the system names them "core".
    const auto r = rendirse(como, {"--as=" + std::to_string(std::uint64_t{2} << 30), "--core=unlimited:"}, c.ruta());
    ASSERT_FALSE(r.vencido);
    EXPECT_EQ(r.salida, "uno\ndos\n");
    EXPECT_EQ(r.codigo, 3) << r.error;
    EXPECT_NE(r.error.find(" puesto"), std::string::npos) << r.error;
    const pid_t nieto = static_cast<pid_t>(std::atol(r.error.c_str()));
    ASSERT_GT(nieto, 0) << r.error;
    EXPECT_TRUE(muere(nieto));
    if (vivo(nieto)) ::kill(nieto, SIGKILL);
    EXPECT_TRUE(fs::is_empty(c.ruta()));
  }
}

TEST(FinalSinMemoria, SinTopeUnAbortoSigueSiendoUnAborto) {
  prueba::Carpeta c;
  const auto r = rendirse("abortar", {"--core=0"}, c.ruta());
  ASSERT_FALSE(r.vencido);
  EXPECT_EQ(r.codigo, -SIGABRT);
  EXPECT_EQ(r.salida, "");
  EXPECT_NE(r.error.find(" sin tope"), std::string::npos) << r.error;
  const pid_t nieto = static_cast<pid_t>(std::atol(r.error.c_str()));
  ASSERT_GT(nieto, 0) << r.error;
  EXPECT_TRUE(vivo(nieto));  // nothing ends what it started
  ::kill(nieto, SIGKILL);
}

// Which failures are a resource that ran out: memory however it is told (a worker's report of it,
// the system's ENOMEM, nested in another failure) and a thread that could not start, but not a
// lock held elsewhere (the system's EAGAIN) nor another failure.
TEST(RecursoAgotado, MemoriaOUnHiloQueNoArrancaNoOtraCosa) {
  const auto anidada = [](auto interior) {
    try {
      throw interior;
    } catch (...) {
      try {
        std::throw_with_nested(std::runtime_error("leyendo el clip"));
      } catch (...) {
        return std::current_exception();
      }
    }
  };
  const std::vector<std::pair<std::exception_ptr, bool>> casos = {
      {std::make_exception_ptr(std::bad_alloc()), true},
      {std::make_exception_ptr(plataforma::SinMemoria("sin lugar para el módulo")), true},
      {std::make_exception_ptr(plataforma::ErrorTarea("curva", "std::bad_alloc", "std::bad_alloc")), true},
      {std::make_exception_ptr(std::system_error(ENOMEM, std::system_category(), "mmap")), true},
      {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))), true},
      {anidada(std::bad_alloc()), true},
      {std::make_exception_ptr(std::system_error(EAGAIN, std::system_category(), "flock")), false},
      {std::make_exception_ptr(plataforma::ErrorTarea("curva", "std::runtime_error", "dañado")), false},
      {std::make_exception_ptr(std::runtime_error("archivo dañado")), false},
      {anidada(std::runtime_error("archivo dañado")), false},
  };
  for (std::size_t i = 0; i < casos.size(); ++i) EXPECT_EQ(plataforma::recurso_agotado(casos[i].first), casos[i].second) << i;
}

// A thread that cannot start, as the system refuses it in a bounded address space, is a resource
// that ran out.
TEST(RecursoAgotado, UnHiloQueNoArrancaEnEspacioAcotado) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 60.0;
  const auto r = plataforma::ejecutar(
      {"/usr/bin/prlimit", "--as=" + std::to_string(std::uint64_t{300} << 20), "--", PLATAFORMA_AYUDANTE, "hilos"}, o);
  ASSERT_FALSE(r.vencido);
  EXPECT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.salida, "agotado\n") << r.error;
}

// Threads that call the numeric library at once under a bounded address space with no room left
// for another work buffer: in turns they share the one taken as the library came in and all end;
// with no room for even that one, the turn refuses as memory that ran out. Never a wait without end.
TEST(TurnoNumerico, SinLugarParaOtroBuferLosHilosTerminan) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  for (const char* como : {"preparada", "sin_preparar"}) {
    SCOPED_TRACE(como);
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.limite_s = 60.0;
    o.entorno = {{"OMP_NUM_THREADS", "1"}, {"OPENBLAS_NUM_THREADS", "1"}};
    const auto r = plataforma::ejecutar({"/usr/bin/prlimit", "--as=" + std::to_string(std::uint64_t{2} << 30), "--",
                                         PLATAFORMA_AYUDANTE, "numerica", como},
                                        o);
    ASSERT_FALSE(r.vencido) << "los hilos esperan un búfer sin fin";
    EXPECT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.salida, std::string(como) == std::string("preparada") ? "hecho\n" : "sin memoria\n") << r.error;
  }
}

}  // namespace
