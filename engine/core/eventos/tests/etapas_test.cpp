// Stage plans: shares with and without estimates, leave-out lists, the floor, and which stage
// calls count.
#include <cmath>

#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;

// Reads the shares as they stand in the written event, already cut to four decimals, so tests
// compare these doubles exactly and not with a tolerance.
std::vector<double> pesos_de(const Json& etapas) {
  std::vector<double> r;
  for (const auto& e : etapas["lista"]) r.push_back(e["peso"].get<double>());
  return r;
}

// Keeps the order of the announced list, which is the run order that stage positions are counted
// in.
std::vector<std::string> ids_de(const Json& etapas) {
  std::vector<std::string> r;
  for (const auto& e : etapas["lista"]) r.push_back(e["id"].get<std::string>());
  return r;
}

// Each share is the stage's table weight over the sum of the weights in the plan. For `analizar`
// the sum is 1.22, so `escenas` with 0.3 gives 0.3 / 1.22 = 0.2459 and `curvas` with 0.21 gives
// 0.1721. Rounding happens per stage, so the printed shares need not add up to exactly 1.
TEST_F(CanalPrueba, PlanesCompletosConPesosDeLaTabla) {
  eventos::configurar("analizar");
  eventos::configurar("armar");
  auto anuncios = de_tipo("etapas");
  ASSERT_EQ(anuncios.size(), 2u);
  EXPECT_EQ(pesos_de(anuncios[0]),
            (std::vector<double>{0.2459, 0.1721, 0.0164, 0.1557, 0.1885, 0.082, 0.0164, 0.082, 0.041}));
  EXPECT_EQ(pesos_de(anuncios[1]), (std::vector<double>{0.2632, 0.2105, 0.0789, 0.1053, 0.0789, 0.1579, 0.0947, 0.0105}));
  EXPECT_EQ(herramientas::volcar(anuncios[0]["lista"][0], herramientas::kFormaUtf8),
            R"({"id": "escenas", "nombre": {"es": "Detectando escenas", "en": "Detecting scenes"}, "peso": 0.2459})");
}

TEST_F(CanalPrueba, EtapaDaIndiceBaseYPeso) {
  eventos::configurar("analizar");
  // Drops the plan announcement, so that the exact comparison below sees the stage line alone.
  vaciar();
  eventos::etapa("analizar", "curvas");
  EXPECT_EQ(texto(), R"({"v": 1, "tipo": "etapa", "id": "curvas", "nombre": {"es": "Midiendo cada clip", "en": "Measuring each clip"}, "indice": 2, "total": 9})"
                     "\n");
  // The base is the sum of the shares before this stage, here just `escenas`. Both numbers keep
  // full precision; the four-decimal rounding belongs to the event and must not leak into the
  // progress arithmetic.
  auto [base, peso] = eventos::base_y_peso();
  EXPECT_DOUBLE_EQ(base, 0.3 / 1.22);
  EXPECT_DOUBLE_EQ(peso, 0.21 / 1.22);
  EXPECT_EQ(eventos::etapa_actual(), "curvas");
}

TEST_F(CanalPrueba, LeaveOutConEstimados) {
  // Three estimates must not count: `transcripcion` because it is left out, `foco` because it is
  // zero and `audio` because it has no value. The last two stages stay in the plan with their
  // table weight.
  eventos::Pesos pesos{{"escenas", 120.0}, {"curvas", 300.0}, {"calidad", 60.0},
                       {"transcripcion", 500.0}, {"foco", 0.0}, {"audio", std::nullopt}};
  eventos::configurar("analizar", {"transcripcion", "discursos"}, 0.0, pesos);
  auto a = de_tipo("etapas");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(ids_de(a[0]), (std::vector<std::string>{"escenas", "curvas", "audio", "calidad", "microfonos", "personas", "foco"}));
  EXPECT_EQ(pesos_de(a[0]), (std::vector<double>{0.2016, 0.504, 0.0161, 0.1008, 0.0806, 0.0161, 0.0806}));
}

// With no estimate for a kept stage there is nothing to scale, so the table decides. Leaving out
// `transcripcion` takes 0.23 from the sum: 1.22 - 0.23 = 0.99. The unknown id `otra` is ignored
// and does not add a stage.
TEST_F(CanalPrueba, EstimadosSoloDeEtapasQuitadasDejanLaTabla) {
  eventos::configurar("analizar", {"transcripcion"}, 0.0, eventos::Pesos{{"transcripcion", 500.0}, {"otra", 3.0}});
  auto a = de_tipo("etapas");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(pesos_de(a[0])[0], 0.303);  // 0.3 / 0.99
  EXPECT_EQ(a[0]["lista"].size(), 8u);
}

TEST_F(CanalPrueba, ElPisoSubeElGlobalYNuncaLoBaja) {
  eventos::configurar("discursos", {}, 0.4);  // no stages: no event, floor still applied
  EXPECT_EQ(texto(), "");
  EXPECT_DOUBLE_EQ(eventos::global(), 0.4);
  // A second plan in the same run with a lower floor must not pull the fraction back from 0.4 to
  // 0.2.
  eventos::configurar("analizar", {}, 0.2);
  EXPECT_DOUBLE_EQ(eventos::global(), 0.4);
  // Only a fresh activation takes the fraction back to zero, which is what separates one run from
  // the next.
  eventos::activar(canal_);
  EXPECT_DOUBLE_EQ(eventos::global(), 0.0);
}

// A reweigh announces the plan again, so the count of `etapas` events tells whether it took
// effect: one from `configurar` and one from the first `repesar`. Once a stage has started the
// shares are frozen, since changing them would move the base under progress already reported.
TEST_F(CanalPrueba, RepesarSoloAntesDeLaPrimeraEtapa) {
  eventos::configurar("analizar");
  eventos::repesar("analizar", eventos::Pesos{{"escenas", 10.0}});
  eventos::repesar("analizar", eventos::Pesos{});          // no estimates: nothing
  eventos::repesar("armar", eventos::Pesos{{"xml", 1.0}});  // no plan for it: nothing
  ASSERT_EQ(de_tipo("etapas").size(), 2u);
  // Taken after the accepted reweigh and before the stage starts, as the reference for the late
  // call.
  const auto plan = eventos::plan("analizar");
  eventos::etapa("analizar", "escenas");
  eventos::repesar("analizar", eventos::Pesos{{"curvas", 10.0}});
  EXPECT_EQ(de_tipo("etapas").size(), 2u);
  ASSERT_TRUE(eventos::plan("analizar"));
  // Index 1 is `curvas`, the very stage the late estimate names, so its share would show a reweigh
  // that got through.
  EXPECT_EQ(eventos::plan("analizar")->at(1).peso, plan->at(1).peso);
}

// A plan with every stage left out is still announced, with an empty list, but does not act as a
// plan afterwards: the next stage call falls back to the command's full table, where `xml` is 8 of
// 8.
TEST_F(CanalPrueba, QuitarTodasAnunciaListaVaciaYLuegoUsaLaTabla) {
  eventos::configurar("armar", {"curvas", "gente", "candidatos", "medicion", "personas", "recorte", "cortes", "xml"});
  auto a = de_tipo("etapas");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0]["lista"].empty());
  eventos::etapa("armar", "xml");
  auto e = de_tipo("etapa");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["indice"], 8);
  EXPECT_EQ(e[0]["total"], 8);
}

TEST_F(CanalPrueba, QueLlamadasDeEtapaCuentan) {
  // Another command's stage is ignored once a plan exists.
  eventos::configurar("analizar", {"transcripcion"});
  // This stage belongs to another command, so it must neither write a line nor become the current
  // stage.
  eventos::etapa("medios", "copias");
  EXPECT_TRUE(de_tipo("etapa").empty());
  EXPECT_EQ(eventos::etapa_actual(), std::nullopt);
  // The position follows the plan.
  eventos::etapa("analizar", "microfonos");
  auto e = de_tipo("etapa");
  ASSERT_EQ(e.size(), 1u);
  // In the full table `microfonos` is sixth of nine. Without `transcripcion` it moves up to fifth
  // of eight, after `escenas`, `curvas`, `audio` and `calidad`.
  EXPECT_EQ(e[0]["indice"], 5);
  EXPECT_EQ(e[0]["total"], 8);
  // A left-out stage emits nothing and keeps the current one.
  eventos::etapa("analizar", "transcripcion");
  EXPECT_EQ(de_tipo("etapa").size(), 1u);
  EXPECT_EQ(eventos::etapa_actual(), "microfonos");
}

// With no plan at all, position and share come from the command's own table. `reloj` has a single
// stage, so it starts at base 0 and covers the whole run with weight 1.
TEST_F(CanalPrueba, SinPlanSeUsaLaTablaDelComando) {
  // Set before the stage on purpose, to have something for the stage start to clear.
  eventos::detalle("algo");
  eventos::etapa("reloj", "relojes");
  auto e = de_tipo("etapa");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["indice"], 1);
  EXPECT_EQ(e[0]["total"], 1);
  EXPECT_EQ(eventos::base_y_peso(), std::make_pair(0.0, 1.0));
  EXPECT_EQ(eventos::detalle_actual(), "");  // a stage start empties the detail
  // A command that is not in the table is an error for the caller, not a call to be ignored.
  EXPECT_THROW(eventos::etapa("nada", "x"), std::out_of_range);
}

}  // namespace
