// Ending a run by signal: the final state from the request, and the fixed order of the hooks and
// the `fin` line, also when a hook fails.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;

// The last request wins, whatever came before it. An empty text or no value also counts as a
// request, and wipes an earlier `cancelado`; with nothing usable left the state falls back to
// `pausado`.
TEST_F(CanalPrueba, EstadoFinalSegunLoPedido) {
  struct Caso {
    std::vector<std::optional<std::string>> pedidos;
    const char* estado;
  };
  const std::vector<Caso> casos = {
      {{}, "pausado"},
      {{"cancelado"}, "cancelado"},
      {{"cancelado", "pausado"}, "pausado"},
      {{"pausado", "cancelado"}, "cancelado"},
      {{""}, "pausado"},
      {{"cancelado", std::nullopt}, "pausado"},
  };
  // The comparison covers the whole text, so it also proves that neither `activar` nor `pedir`
  // writes a line of its own.
  for (const auto& caso : casos) {
    vaciar();
    eventos::activar(canal_);  // a new run: no request, channel open again
    for (const auto& p : caso.pedidos) eventos::pedir(p);
    eventos::fin_por_senal();
    EXPECT_EQ(texto(), std::string(R"({"v": 1, "tipo": "fin", "estado": ")") + caso.estado + "\"}\n");
  }
}

// A request left over from the previous run must not decide how the next one ends.
TEST_F(CanalPrueba, ActivarOlvidaElPedido) {
  eventos::pedir("cancelado");
  eventos::activar(canal_);
  EXPECT_EQ(eventos::pedido(), std::nullopt);
}

// The state hook runs while no `fin` line exists yet, and the exit hook runs once it is written.
// Each hook looks at the text at the moment it is called, so the order of the line itself is
// checked and not just that of the hooks.
TEST_F(CanalPrueba, PrimeroEstadoLuegoFinLuegoGrupo) {
  std::vector<std::string> orden;
  eventos::al_terminar([&](const std::string& estado) {
    orden.push_back("terminar " + estado + (texto().empty() ? " sin fin" : " con lineas"));
  });
  eventos::al_salir([&] { orden.push_back(texto().find("\"fin\"") != std::string::npos ? "salir tras fin" : "salir antes"); });
  eventos::pedir("cancelado");
  eventos::fin_por_senal();
  EXPECT_EQ(orden, (std::vector<std::string>{"terminar cancelado sin fin", "salir tras fin"}));
  EXPECT_FALSE(eventos::activo());
}

// An error in the state hook is held back until the `fin` line is out and the exit hook has run,
// and only then reaches the caller.
TEST_F(CanalPrueba, SiFallaElGanchoDeEstadoIgualSeCierraElGrupo) {
  bool salio = false;
  eventos::al_terminar([](const std::string&) { throw std::runtime_error("manifiesto ilegible"); });
  eventos::al_salir([&] { salio = true; });
  EXPECT_THROW(eventos::fin_por_senal(), std::runtime_error);
  EXPECT_TRUE(salio);
  EXPECT_EQ(texto(), "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"pausado\"}\n");
}

// The line is written before the exit hook runs, so its error cannot cost the reader the `fin`.
TEST_F(CanalPrueba, FalloDelGanchoDeSalidaLlegaTrasElFin) {
  eventos::al_salir([] { throw std::runtime_error("grupo"); });
  EXPECT_THROW(eventos::fin_por_senal(), std::runtime_error);
  EXPECT_EQ(lineas().size(), 1u);
}

// The first `fin` stands: a later signal must not add a second line or turn `error` into
// `pausado`. The hooks do not depend on the line and both still run.
TEST_F(CanalPrueba, ConFinYaEscritoLosGanchosCorrenSinOtroFin) {
  int llamadas = 0;
  eventos::al_terminar([&](const std::string&) { ++llamadas; });
  eventos::al_salir([&] { ++llamadas; });
  eventos::fin("error");
  eventos::fin_por_senal();
  EXPECT_EQ(llamadas, 2);
  EXPECT_EQ(texto(), "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"error\"}\n");
}

}  // namespace
