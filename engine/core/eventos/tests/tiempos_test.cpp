// The run timing record on the contract's fake clock.
#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;
using prueba::t_falso;

// Compares as text because the order of the keys is part of what these tests check.
std::string texto_de(const Json& j) { return herramientas::volcar(j, herramientas::kFormaUtf8); }

// `antes` is the time from the plan to the first stage, 10 - 8 = 2. `escenas` runs twice, 10 to 70
// and 100 to 130, so its single entry holds 60 + 30 = 90 and stays ahead of `curvas`.
TEST_F(CanalPrueba, EtapasRepetidasSumanYConservanSuLugar) {
  t_falso = 8;
  eventos::configurar("analizar");
  t_falso = 10;
  eventos::etapa("analizar", "escenas");
  t_falso = 70;
  eventos::etapa("analizar", "curvas");
  t_falso = 100;
  eventos::etapa("analizar", "escenas");
  // The argument stands in for the present time: the stage still open is counted up to it, but is
  // not closed.
  const Json r = eventos::tiempos(130.0);
  EXPECT_EQ(texto_de(r), R"({"antes": 2.0, "etapas": [{"id": "escenas", "s": 90.0}, {"id": "curvas", "s": 30.0}], "fondo": {}})");
  EXPECT_EQ(eventos::tiempos(130.0), r);  // reading changes nothing
}

// Without a stage, `antes` runs up to the reading, taken from the clock when no time is passed.
// 80.25 - 50 = 30.25 is a tie and goes to the even digit, 30.2.
TEST_F(CanalPrueba, SinEtapasAntesLlegaAlFin) {
  t_falso = 50;
  eventos::configurar("discursos");
  t_falso = 80.25;
  EXPECT_EQ(texto_de(eventos::tiempos()), R"({"antes": 30.2, "etapas": [], "fondo": {}})");
}

TEST_F(CanalPrueba, FondoYPartesEnOrdenDePrimerAviso) {
  t_falso = 0;
  eventos::configurar("analizar");
  eventos::fondo("personas", 1.25);
  eventos::parte("microfonos", "huellas", 2.0);
  eventos::fondo("medios", 4.0);
  eventos::fondo("personas", 2.5);
  eventos::parte("escenas", "lectura", 0.04);
  eventos::parte("microfonos", "cruce", 3.0);
  eventos::parte("microfonos", "huellas", 0.5);
  EXPECT_EQ(texto_de(eventos::tiempos(1.0)),
            R"({"antes": 1.0, "etapas": [], "fondo": {"personas": 3.8, "medios": 4.0}, )"
            R"("microfonos_partes": {"huellas": 2.5, "cruce": 3.0}, "escenas_partes": {"lectura": 0.0}})");
  t_falso = 5;
  eventos::configurar("analizar");  // a new run starts an empty record
  EXPECT_EQ(texto_de(eventos::tiempos(5.0)), R"({"antes": 0.0, "etapas": [], "fondo": {}})");
}

}  // namespace
