/*
 * Checks how the configuration switches turn environment text into booleans. Switches read at each
 * call are tested in this process under an Entorno guard, one text at a time. CRITERIO() is fixed
 * at first use, so each of its environments needs a fresh process: the test runs its own
 * executable again, and a static initializer there prints the table and exits before any test
 * starts.
 */
#include "config/interruptores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <iostream>

#include "config/tablas.h"
#include "entorno.h"
#include "herramientas/json.h"
#include "plataforma/subproceso.h"

namespace config {
namespace {

using prueba::Entorno;

// `defecto` is the value expected only when the variable is unset; an empty text counts as set and
// reads as off.
struct Interruptor {
  const char* variable;
  bool (*funcion)();
  bool defecto;
};

const Interruptor kInterruptores[] = {
    {"RUVO_ARMADO_CURVAS", armado_curvas, true},      {"RUVO_MIC_SOLO_VOZ", mic_solo_voz, true},
    {"RUVO_PERSONAS_ANALISIS", personas_analisis, true}, {"RUVO_PELBRANO", pelbrano, false},
    {"RUVO_VOZ_DEL_MICROFONO", voz_del_microfono, false}, {"RUVO_PROXY_LIVIANO", proxy_liviano, false},
    {"RUVO_PERSONAS_SOLA", personas_sola, false},     {"RUVO_PERSONAS_DISCURSO", personas_discurso, true},
};

TEST(Interruptores, OnExactlyForTheTextOneReadAtEveryCall) {
  const struct {
    std::optional<std::string> valor;
    std::optional<bool> esperado;  // none: the default
  } tabla[] = {{std::nullopt, std::nullopt}, {"1", true}, {"0", false},   {"", false},    {"true", false},
               {"yes", false},               {"on", false}, {" 1", false}, {"1 ", false}, {"01", false}};
  for (const Interruptor& i : kInterruptores) {
    for (const auto& fila : tabla) {
      // Built inside the loop so each row's value is undone before the next row begins.
      Entorno e;
      e.poner(i.variable, fila.valor);
      EXPECT_EQ(i.funcion(), fila.esperado.value_or(i.defecto))
          << i.variable << "=" << (fila.valor ? "'" + *fila.valor + "'" : "<unset>");
    }
  }
}

// The opposite rule to the switches above: unset, empty and even "00" leave the criterion on.
TEST(Criterio, OffOnlyForTheTextZero) {
  const struct {
    std::optional<std::string> valor;
    bool esperado;
  } tabla[] = {{std::nullopt, true}, {"0", false}, {"", true},  {"1", true}, {"false", true},
               {"off", true},        {" 0", true}, {"00", true}, {"no", true}};
  for (const auto& fila : tabla) {
    Entorno e;
    e.poner("RUVO_CRITERIO_LUZ", fila.valor);
    EXPECT_EQ(criterio("LUZ"), fila.esperado) << (fila.valor ? "'" + *fila.valor + "'" : "<unset>");
  }
}

// Started again as a child with a prepared environment, this program only prints the criterion
// switches as fixed in that process and ends.
const bool kHijo = [] {
  // Runs during static initialization, before main, so the child never reaches the test runner.
  if (std::getenv("CONFIG_PRUEBA_CRITERIO_HIJO") == nullptr) return false;
  std::cout << "CRITERIO=" << herramientas::volcar(CRITERIO()) << "\n" << std::flush;
  // _Exit skips stream flushing, hence the explicit flush above.
  std::_Exit(0);
}();

std::string criterio_en_hijo(std::vector<std::pair<std::string, std::optional<std::string>>> entorno) {
  plataforma::OpcionesProceso op;
  op.entorno = std::move(entorno);
  op.entorno.emplace_back("CONFIG_PRUEBA_CRITERIO_HIJO", "1");
  for (const char* v : {"RUVO_CRITERIO_PERSONAS", "RUVO_CRITERIO_LUZ", "RUVO_CRITERIO_DISCURSO_OSCURO",
                        "RUVO_CRITERIO_DURACION", "RUVO_CRITERIO_DURACION_APRENDIDA"}) {
    bool dado = false;
    for (const auto& [k, val] : op.entorno) dado = dado || k == v;
    // Criterion variables the caller left out are passed without a value, so settings inherited
    // from the parent's environment cannot alter the expected defaults.
    if (!dado) op.entorno.emplace_back(v, std::nullopt);
  }
  const auto r = plataforma::ejecutar(
      {std::filesystem::read_symlink("/proc/self/exe").string()}, op);
  const auto inicio = r.salida.find("CRITERIO=");
  if (inicio == std::string::npos) return "<no output: " + r.salida + ">";
  // Skips the 9 characters of "CRITERIO=" and stops before the newline, leaving just the JSON.
  return r.salida.substr(inicio + 9, r.salida.find('\n', inicio) - inicio - 9);
}

TEST(Criterio, FixedOnceFromTheFourVariables) {
  EXPECT_EQ(criterio_en_hijo({}),
            "{\"personas\": true, \"luz\": true, \"discurso_oscuro\": true, \"duracion_aprendida\": true}");
  // RUVO_CRITERIO_DURACION_APRENDIDA has no effect despite matching the key's name;
  // `duracion_aprendida` follows RUVO_CRITERIO_DURACION, as the next case shows.
  EXPECT_EQ(criterio_en_hijo({{"RUVO_CRITERIO_LUZ", "0"}, {"RUVO_CRITERIO_DURACION_APRENDIDA", "0"}}),
            "{\"personas\": true, \"luz\": false, \"discurso_oscuro\": true, \"duracion_aprendida\": true}");
  EXPECT_EQ(criterio_en_hijo({{"RUVO_CRITERIO_PERSONAS", "0"}, {"RUVO_CRITERIO_DISCURSO_OSCURO", "0"},
                              {"RUVO_CRITERIO_DURACION", "0"}}),
            "{\"personas\": false, \"luz\": true, \"discurso_oscuro\": false, \"duracion_aprendida\": false}");

  // Within one process a later change has no effect.
  const std::string antes = herramientas::volcar(CRITERIO());
  Entorno e;
  // Sets the opposite of the fixed value, so a second read of the environment would change the
  // output whatever this process started with.
  e.poner("RUVO_CRITERIO_PERSONAS", std::string(CRITERIO()["personas"].get<bool>() ? "0" : "1"));
  EXPECT_EQ(herramientas::volcar(CRITERIO()), antes);
}

}  // namespace
}  // namespace config
