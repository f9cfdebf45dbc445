// How the entry ends a command: each kind of failure gives its `error`, its `fin` and its status.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "eventos/tests/ayuda.h"
#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "ruvo/entrada.h"
#include "prueba/carpeta.h"

#if __has_include("proyecto/bloqueo.h")
#include "proyecto/bloqueo.h"
// Defined just where the project lock's header can be included, so ProyectoOcupado compiles its
// proyecto::Ocupado case there and drops it elsewhere.
#define CON_OCUPADO_DE_PROYECTO 1
#endif

namespace {

using herramientas::Json;
using prueba::CanalPrueba;

// Hands a chosen exception to ruvo::terminar_por_fallo and reads back the event lines it wrote. A
// test that ends more than one command calls eventos::activar(canal_) and vaciar() in between:
// once a `fin` is out, a later failure writes nothing (see ConFinYaEscritoSoloQuedaElEstado), and
// old lines would mix with the new ones.
class Salida : public CanalPrueba {
 protected:
  void TearDown() override {
    // The hook outlives the test that sets it, so it is cleared here; otherwise a later test in
    // the same process would get its failures translated by a leftover lambda.
    ruvo::ganchos().a_mitad = nullptr;
    CanalPrueba::TearDown();
  }
  // The exception is stored with the type E deduced at the call, so pass the concrete type:
  // through a base reference it would be sliced and translated as the base. The project folder is
  // "/p" for each call.
  template <typename E>
  int terminar(E fallo, const std::string& palabra = "estado") {
    return ruvo::terminar_por_fallo(std::make_exception_ptr(fallo), palabra, std::string("/p"));
  }
  // The kinds of the lines written, with the error's code.
  std::vector<std::string> resumen() const {
    // An internal failure reads as {"error interno", "fin error"}; kinds other than `error` and
    // `fin` keep their bare name, so an unexpected line also breaks the comparison.
    std::vector<std::string> r;
    for (const auto& e : eventos_escritos()) {
      std::string s = e["tipo"].get<std::string>();
      if (s == "error") s += " " + e["codigo"].get<std::string>();
      if (s == "fin") s += " " + e["estado"].get<std::string>();
      r.push_back(s);
    }
    return r;
  }
};

using Lineas = std::vector<std::string>;

// Both signals give 130, so the status is not 128 plus the signal number (SIGTERM would be 143).
// An interruption is no error: the `fin` stands alone.
TEST_F(Salida, Interrupcion) {
  EXPECT_EQ(terminar(plataforma::Interrupcion(SIGTERM)), 130);
  EXPECT_EQ(resumen(), (Lineas{"fin cancelado"}));
  eventos::activar(canal_);
  vaciar();
  // A state asked for before the interruption takes the place of "cancelado" in the `fin`; the
  // status does not change.
  eventos::pedir("pausado");
  EXPECT_EQ(terminar(plataforma::Interrupcion(SIGINT)), 130);
  EXPECT_EQ(resumen(), (Lineas{"fin pausado"}));
}

// Status 3 follows the type of the exception, not its code: the three cases write the same two
// lines, and only the status tells a busy project from an ErrorMotor that carries the same code.
TEST_F(Salida, ProyectoOcupado) {
  EXPECT_EQ(terminar(eventos::Ocupado()), 3);
  EXPECT_EQ(resumen(), (Lineas{"error proyecto_ocupado", "fin error"}));
#ifdef CON_OCUPADO_DE_PROYECTO
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(proyecto::Ocupado(1234)), 3);
  EXPECT_EQ(resumen(), (Lineas{"error proyecto_ocupado", "fin error"}));
#endif
  // The same code raised as an ordinary expected error is status 1.
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(eventos::ErrorMotor("proyecto_ocupado")), 1);
  EXPECT_EQ(resumen(), (Lineas{"error proyecto_ocupado", "fin error"}));
}

// The unknown code is replaced by "interno", while the data given with it still land as fields of
// the event, beside `codigo`.
TEST_F(Salida, ErrorMotorFueraDelCatalogoEsInternoConSusDatos) {
  EXPECT_EQ(terminar(eventos::ErrorMotor("no_existe", {{"a", 1}})), 1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "interno");
  EXPECT_EQ(e[0]["a"], 1);
}

// A requested exit of 0 is a success with no `error` line. Another code ends with status 1
// whatever its number: the 2 below survives in `detalle` alone, and a message that merely repeats
// the code is not added after it.
TEST_F(Salida, PedidosDeSalida) {
  EXPECT_EQ(terminar(herramientas::SalidaPedida("", 0)), 0);
  EXPECT_EQ(resumen(), (Lineas{"fin ok"}));
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(herramientas::SalidaPedida("2", 2)), 1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "interno");
  EXPECT_EQ(e[0]["detalle"], "el motor terminó con código 2");
  EXPECT_EQ(resumen().back(), "fin error");
  // A message of its own follows the code; it never stands in its place.
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(herramientas::SalidaPedida("No footage analysis found at /p/footage_analysis.json", 1)), 1);
  e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["detalle"], "el motor terminó con código 1: No footage analysis found at /p/footage_analysis.json");
}

// The operating system's error a failure carries (or carries nested) names its catalogue code,
// whichever code let it escape; a project file is named by its path inside the folder "/p".
TEST_F(Salida, LaCausaDelSistemaNombraSuCodigo) {
  // With no hook set, the codes expected below come from the entry's own translation.
  ruvo::ganchos().a_mitad = nullptr;
  namespace fs = std::filesystem;
  // An empty `b` builds the error with one path; otherwise it carries two, as a failed rename
  // does. In the mesa.json case the event must name the target, not the ".tmp" source.
  const auto os = [](std::errc c, const char* a, const char* b = "") {
    return std::make_exception_ptr(*b ? fs::filesystem_error("x", a, b, std::make_error_code(c))
                                      : fs::filesystem_error("x", a, std::make_error_code(c)));
  };
  // std::throw_with_nested captures the exception being handled, so it has to run inside the
  // catch; what returns is the outer runtime_error with the cause inside it.
  const auto anidado = [](std::exception_ptr causa) {
    try {
      std::rethrow_exception(causa);
    } catch (...) {
      try {
        std::throw_with_nested(std::runtime_error("la etapa falló"));
      } catch (...) {
        return std::current_exception();
      }
    }
  };
  // The same system error changes code with its path: is_a_directory on /p/mesa.json is
  // "proyecto_danado", on /otra/x.json it is "interno", and so is a failure on "/p" itself, which
  // has no name inside the project.
  const struct {
    const char* nombre;
    std::exception_ptr fallo;
    const char* codigo;
    // Fields the event must have, not the full list of them. Null and an empty object both give
    // the loop below nothing to compare, so those cases check the code alone.
    Json datos;
  } casos[] = {
      {"disco de solo lectura", os(std::errc::read_only_file_system, "/p/rescates.json.tmp"), "sin_permiso",
       {{"ruta", "/p"}, {"sin_escritura", "/p"}}},
      {"una carpeta en el lugar", os(std::errc::is_a_directory, "/p/mesa.json.tmp", "/p/mesa.json"), "proyecto_danado",
       {{"archivo", "mesa.json"}}},
      {"una FIFO en el lugar del cerrojo", os(std::errc::no_such_device_or_address, "/p/miniaturas/hoja.lock"),
       "proyecto_danado", {{"archivo", "miniaturas/hoja.lock"}}},
      {"un archivo en el lugar de la carpeta", os(std::errc::file_exists, "/p/miniaturas"), "proyecto_danado",
       {{"archivo", "miniaturas"}}},
      {"fuera del proyecto", os(std::errc::is_a_directory, "/otra/x.json"), "interno", nullptr},
      {"la carpeta del proyecto misma", os(std::errc::not_a_directory, "/p"), "interno", nullptr},
      {"un archivo del proyecto que no es texto", os(std::errc::illegal_byte_sequence, "/p/sub/a.json"), "proyecto_danado",
       {{"archivo", "sub/a.json"}}},
      {"sin memoria", std::make_exception_ptr(std::bad_alloc()), "sin_memoria", Json::object()},
      {"sin memoria del sistema", std::make_exception_ptr(std::system_error(ENOMEM, std::system_category(), "mmap")),
       "sin_memoria", Json::object()},
      {"sin memoria en un trabajador",
       std::make_exception_ptr(plataforma::ErrorTarea("tarea", "std::bad_alloc", "std::bad_alloc")), "sin_memoria",
       Json::object()},
      {"la causa anidada", anidado(os(std::errc::permission_denied, "/fotos/x")), "sin_permiso", {{"ruta", "/fotos/x"}}},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    eventos::activar(canal_);
    vaciar();
    // Called directly because `fallo` is already an exception_ptr; terminar() would wrap the
    // pointer itself as the exception and hide its type.
    EXPECT_EQ(ruvo::terminar_por_fallo(k.fallo, "fijar", std::string("/p")), 1);
    const auto e = de_tipo("error");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["codigo"], k.codigo);
    for (const auto& [campo, valor] : k.datos.items()) EXPECT_EQ(e[0][campo], valor) << campo;
    EXPECT_EQ(resumen().back(), "fin error");
  }
}

// A thread that runs out of memory (its failure leaves it, and std::terminate runs): the run
// still ends with the memory error and its `fin`, the process with status 1, never the abort.
TEST(SinRemedio, UnHiloSinMemoriaTerminaConSuErrorYSuFin) {
  // This style runs the test program afresh for the child instead of continuing from a bare fork,
  // which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Channel 2 is standard error, the stream a death test matches its pattern against. The pattern
  // also fixes the order: the error first, then the `fin`.
  EXPECT_EXIT(
      {
        eventos::activar(2);
        ruvo::instalar_sin_remedio();
        std::thread([] { throw std::bad_alloc(); }).join();
      },
      testing::ExitedWithCode(1), "\"codigo\": \"sin_memoria\".*\"tipo\": \"fin\", \"estado\": \"error\"");
}

// Whether process `pid` is gone or only waits to be reaped.
bool muerto(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(stat, linea)) return true;
  // The process name sits in parentheses and may itself hold spaces or a ')', so the search starts
  // from the end. In "1234 (sleep) Z 1" the state letter is two places after the last ')'.
  const std::size_t i = linea.rfind(')');
  return i == std::string::npos || i + 2 >= linea.size() || linea[i + 2] == 'Z';
}

// The same end takes the engine's children with it, as a pause's does: none is left running
// (and writing into the project) after the run's `fin`.
TEST(SinRemedio, UnFalloSinRemedioNoDejaHijosVivos) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs this test again in a child of this process, which finds this process's
  // file through the environment it inherits.
  std::optional<prueba::Carpeta> carpeta;
  // True just in the outer process, which keeps the folder until the pid has been read. The rerun
  // inherits the variable, leaves `carpeta` empty and writes to the same file.
  if (!std::getenv("SIN_REMEDIO_ARCHIVO_HIJO")) {
    carpeta.emplace("ruvo-sin-remedio");
    ::setenv("SIN_REMEDIO_ARCHIVO_HIJO", (*carpeta / "hijo.pid").c_str(), 1);
  }
  const std::filesystem::path archivo = std::getenv("SIN_REMEDIO_ARCHIVO_HIJO");
  // The temporary ofstream closes at the end of its own statement, so the pid is on disk before
  // the thread throws; the process then ends without unwinding this block.
  EXPECT_EXIT(
      {
        eventos::activar(2);
        ruvo::instalar_sin_remedio();
        plataforma::OpcionesProceso o;
        o.descartar = true;
        plataforma::Proceso hijo = plataforma::Proceso::lanzar({"sleep", "60"}, o);
        std::ofstream(archivo) << hijo.pid();
        std::thread([] { throw std::runtime_error("un hilo sin remedio"); }).join();
      },
      testing::ExitedWithCode(1), "\"tipo\": \"fin\", \"estado\": \"error\"");
  ::unsetenv("SIN_REMEDIO_ARCHIVO_HIJO");
  pid_t pid = 0;
  std::ifstream(archivo) >> pid;
  // A missing or empty file leaves pid at 0, and kill(0, SIGKILL) further down would hit the
  // test's own process group.
  ASSERT_GT(pid, 0);
  bool ido = false;
  // Waits up to 100 × 50 ms = 5 s, far less than the child's 60 s sleep, so a child that is gone
  // did not simply finish.
  for (int i = 0; i < 100 && !(ido = muerto(pid)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A failing test must not leave its sleep running.
  if (!ido) ::kill(pid, SIGKILL);
  EXPECT_TRUE(ido) << "sleep " << pid << " sigue vivo";
}

TEST_F(Salida, PermisoNegado) {
  EXPECT_EQ(terminar(std::filesystem::filesystem_error("abrir", "/fotos/privadas",
                                                       std::make_error_code(std::errc::permission_denied))),
            1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "sin_permiso");
  EXPECT_EQ(e[0]["ruta"], "/fotos/privadas");
  eventos::activar(canal_);
  vaciar();
  // EPERM counts as a refusal just like permission_denied above, but a plain system_error has no
  // path: `ruta` is still written, empty.
  EXPECT_EQ(terminar(std::system_error(EPERM, std::system_category(), "kill")), 1);
  e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["ruta"], "");
}

// For a type with no translation of its own, `detalle` joins the readable type name and what().
TEST_F(Salida, FalloInesperadoConSuTipo) {
  EXPECT_EQ(terminar(std::out_of_range("map::at")), 1);
  auto e = de_tipo("error");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["codigo"], "interno");
  EXPECT_EQ(e[0]["detalle"], "std::out_of_range: map::at");
  // A file-system failure other than a refusal is not a permission error.
  eventos::activar(canal_);
  vaciar();
  EXPECT_EQ(terminar(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::io_error))), 1);
  EXPECT_EQ(de_tipo("error").at(0)["codigo"], "interno");
}

TEST_F(Salida, LaTraduccionAMitadSabeSiElComandoEsLargo) {
  ruvo::ganchos().a_mitad = [](std::exception_ptr, const std::optional<std::string>& carpeta, bool largo,
                               bool completo) -> std::optional<eventos::ErrorMotor> {
    Json datos = {{"carpeta", carpeta.value_or("")}, {"completo", completo}};
    if (largo) datos["mitad"] = true;
    return eventos::ErrorMotor("sin_espacio", datos);
  };
  const auto disco_lleno = std::system_error(ENOSPC, std::system_category(), "write");
  EXPECT_EQ(terminar(disco_lleno, "analizar"), 1);
  auto e = de_tipo("error").at(0);
  EXPECT_EQ(e["codigo"], "sin_espacio");
  EXPECT_EQ(e["mitad"], true);
  EXPECT_EQ(e["completo"], true);
  EXPECT_EQ(e["carpeta"], "/p");
  // The failure stays the same and only the command word changes: "medios" counts as long, as
  // "analizar" does above, while "estado" and "miniaturas" do not.
  for (const char* palabra : {"medios", "estado", "miniaturas"}) {
    eventos::activar(canal_);
    vaciar();
    EXPECT_EQ(terminar(disco_lleno, palabra), 1);
    EXPECT_EQ(de_tipo("error").at(0).contains("mitad"), std::string(palabra) == "medios") << palabra;
  }
}

TEST_F(Salida, ConFinYaEscritoSoloQuedaElEstado) {
  eventos::fin("pausado");
  // Drops the line of the first `fin`, so the empty text below proves that the late failure added
  // neither an `error` nor a second `fin`.
  vaciar();
  EXPECT_EQ(terminar(std::runtime_error("después del fin")), 1);
  EXPECT_EQ(texto(), "");
}

}  // namespace
