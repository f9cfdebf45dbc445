// The real program: its event lines on stdout, its exit statuses, the stdin orders and signals,
// and a shell that stops reading.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "ruvo/comandos.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

using herramientas::Json;
using namespace std::chrono_literals;

using prueba_motor::Motor;
using prueba_motor::programa;

// Runs the program with no project and pins the whole conversation: three event lines, with the
// result between the opening and closing ones.
TEST(Motor, Version) {
  Motor m({"version"});
  ASSERT_EQ(m.terminar(), 0);
  auto e = m.eventos();
  ASSERT_EQ(e.size(), 3u) << m.crudo();
  // Compared as serialized text, so the order of the keys and the spacing count as well as the
  // values.
  EXPECT_EQ(herramientas::volcar(e[0], herramientas::kFormaUtf8), R"({"v": 1, "tipo": "inicio", "comando": "version", "motor": "0.9.0"})");
  EXPECT_EQ(e[1]["tipo"], "resultado");
  EXPECT_EQ(e[1]["motor"], "0.9.0");
  EXPECT_EQ(e[1]["contrato"], 1);
  EXPECT_EQ(e[1]["comandos"], Json(ruvo::COMANDOS()));
  // The line above compares the program with the same table this test links, so a word added or
  // dropped passes there; the fixed count fails until it is updated here.
  EXPECT_EQ(e[1]["comandos"].size(), 36u);
  // Checked on the raw bytes because `eventos()` holds only lines ended by a newline: an
  // unterminated last line would be missing from it.
  EXPECT_TRUE(m.crudo().ends_with("\n{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"ok\"}\n")) << m.crudo();
}

// A rejected command line leaves stdout empty, without even an `inicio` event; the usage text goes
// to stderr.
TEST(Motor, LineaRechazadaSaleConDosYNadaEnLaSalida) {
  const std::vector<std::vector<std::string>> casos = {
      {"version", "--proyecto", "/tmp"},
      {"estado"},
      {"volar"},
      {},
      {"reloj", "--proyecto", "/tmp", "--camara", "1"},
  };
  for (const auto& c : casos) {
    Motor m(c);
    // The empty command line is one of the cases, and indexing its first word would be undefined.
    EXPECT_EQ(m.terminar(), 2) << (c.empty() ? "" : c[0]);
    EXPECT_EQ(m.crudo(), "");
    EXPECT_NE(m.error().find("usage: ruvo"), std::string::npos) << m.error();
  }
}

TEST(Motor, AyudaSaleConCeroSinEventos) {
  Motor m({"crear", "--help"});
  EXPECT_EQ(m.terminar(), 0);
  EXPECT_EQ(m.crudo(), "");
  EXPECT_NE(m.error().find("NOMBRE=CARPETA"), std::string::npos);
}

// A word whose handler is still the placeholder `no_disponible`, if any is left.
std::optional<std::string> palabra_pendiente() {
  for (const ruvo::Comando* c : ruvo::COMANDO()) {
    const bool proyecto = std::any_of(c->opciones.begin(), c->opciones.end(),
                                      [](const ruvo::Opcion& o) { return o.nombre == "--proyecto" && o.requerida; });
    // The test passes nothing but `--proyecto`, so a word with another required option cannot be
    // used.
    const bool solo_proyecto = std::all_of(c->opciones.begin(), c->opciones.end(),
                                           [](const ruvo::Opcion& o) { return o.nombre == "--proyecto" || !o.requerida; });
    // `target` gives null when the handler holds something other than a plain function of this
    // exact signature, such as a lambda, so `f` is tested before it is dereferenced.
    auto* f = c->manejador.target<void (*)(const ruvo::Opciones&)>();
    if (proyecto && solo_proyecto && c->grupos.empty() && f && *f == &ruvo::no_disponible) return c->palabra;
  }
  return std::nullopt;
}

TEST(Motor, ComandoNoDisponibleEsUnErrorClaro) {
  const auto palabra = palabra_pendiente();
  if (!palabra) GTEST_SKIP() << "every command word has its handler";
  Motor m({*palabra, "--proyecto", "./no hay tal"});
  EXPECT_EQ(m.terminar(), 1);
  auto e = m.eventos();
  ASSERT_EQ(e.size(), 3u) << m.crudo();
  EXPECT_EQ(e[0]["proyecto"], "./no hay tal");
  EXPECT_EQ(e[1]["tipo"], "error");
  EXPECT_EQ(e[1]["codigo"], "comando_no_disponible");
  EXPECT_EQ(e[1]["comando"], *palabra);
  EXPECT_EQ(e[1]["detalle"], "comando no disponible en este motor: " + *palabra);
  EXPECT_EQ(e[1]["mensaje"]["es"], "Esta función todavía no está disponible en esta versión de Quelmora. No se cambió nada.");
  EXPECT_EQ(e[2]["estado"], "error");
}

struct CasoCorte {
  const char* nombre;
  const char* orden;  // written on stdin, or nullptr for SIGTERM from outside
  const char* estado;
};

// A short command (no job frame): the entry ends it with the requested state and status 130.
TEST(Motor, PausaYCancelacionDeUnComandoCorto) {
  // Blanks around an order are ignored, and an unknown order does not stop the next line from
  // being obeyed, even when both arrive in one write.
  const std::vector<CasoCorte> casos = {
      {"cancelar", "cancelar\n", "cancelado"},
      {"pausar", "  pausar \n", "pausado"},
      {"sigterm", nullptr, "cancelado"},
      {"orden desconocida y luego pausar", "seguir\npausar\n", "pausado"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Motor m({"_espera", "--corto"});
    ASSERT_TRUE(m.esperar("inicio")) << m.error();
    if (c.orden) {
      m.escribir(c.orden);
    } else {
      // Until the handler is installed, SIGTERM kills the process by default, and `terminar()`
      // would give -15 instead of 130.
      ASSERT_TRUE(m.atiende(SIGTERM));
      m.senal(SIGTERM);
    }
    EXPECT_EQ(m.terminar(), 130) << m.error();
    auto e = m.eventos();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back()["tipo"], "fin");
    EXPECT_EQ(e.back()["estado"], c.estado);
    // The stop must not add a second closing event to the one the command ends with.
    EXPECT_EQ(std::count_if(e.begin(), e.end(), [](const Json& x) { return x["tipo"] == "fin"; }), 1);
  }
}

// A project folder for the test job, removed at the end.
struct ProyectoTemporal {
  std::filesystem::path dir;
  ProyectoTemporal() {
    dir = ::prueba::carpeta("ruvo-motor");
    proyecto::crear(dir, "prueba", {});
  }
  // The error code overload keeps a failed removal from throwing out of the destructor. Tests
  // declare this object before the `Motor`, so the folder is removed after the process object is
  // gone.
  ~ProyectoTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST(Motor, TrabajoCompletoTerminaOk) {
  ProyectoTemporal t;
  Motor m({"_espera", "--pasos", "3", "--proyecto", t.dir.string()});
  ASSERT_EQ(m.terminar(), 0) << m.error();
  auto e = m.eventos();
  std::vector<std::string> tipos;
  for (const auto& x : e) tipos.push_back(x["tipo"]);
  // Three opening events, at least one `progreso` and `fin`; this also keeps the indexes used
  // below in range.
  ASSERT_GE(tipos.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(tipos.begin(), tipos.begin() + 3), (std::vector<std::string>{"inicio", "etapas", "etapa"}));
  EXPECT_EQ(tipos.back(), "fin");
  for (size_t i = 3; i + 1 < tipos.size(); ++i) EXPECT_EQ(tipos[i], "progreso");
  const Json& ultimo = e[e.size() - 2];
  EXPECT_EQ(e[3]["hecho"], 0);
  // With 3 steps the count runs from 0 to at most 2. How many reports arrive is not fixed, so the
  // first and the last may be the same event.
  EXPECT_LT(ultimo["hecho"].get<long long>(), 3);  // reported before each step; the end is told by `fin`
  EXPECT_EQ(ultimo["total"], 3);
  EXPECT_EQ(e.back()["estado"], "ok");
}

TEST(Motor, ElLectorCierraLaTuberiaYElMotorSigue) {
  ProyectoTemporal t;
  Motor m({"_espera", "--pasos", "8", "--proyecto", t.dir.string()});
  // Waiting for the stage puts the closing in the middle of the job, with steps still to report to
  // a pipe nobody reads.
  ASSERT_TRUE(m.esperar("etapa")) << m.error();
  m.cerrar_salida();
  // `terminar()` skips stdout once it is closed and collects only stderr; a death by SIGPIPE would
  // show as -13.
  EXPECT_EQ(m.terminar(), 0) << m.error();  // not killed by SIGPIPE
}

}  // namespace
