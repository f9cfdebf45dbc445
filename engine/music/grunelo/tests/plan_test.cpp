// The slot profiles of a real cut: the generated sample event created, analysed and cut by
// `ruvo armar`, its edit_plan.json read as the analyse phase reads it.
#include <gtest/gtest.h>

#include <map>

#include "config/tablas.h"
#include "grunelo/grunelo.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

std::string cola(const std::string& s) { return s.substr(s.size() > 4000 ? s.size() - 4000 : 0); }

TEST(PlanReal, SlotDurationsAreTheTimelineSums) {
  prueba_motor::Carpeta tmp;
  const auto ev = medios_prueba::evento_muestra(tmp / "evento");
  const fs::path p = tmp / "proyecto";
  auto c = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "Muestra", "--camara",
                                 "A=" + (ev.carpeta / "CamaraA").string(), "--camara",
                                 "B=" + (ev.carpeta / "CamaraB").string(), "--sin-transcribir"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);

  const Json plan = herramientas::leer_json(p / "edit_plan.json");
  ASSERT_FALSE(plan.at("timeline").empty());
  std::set<std::string> fiesta;
  for (const auto& s : config::MUSIC().at("party_sections")) fiesta.insert(s.get<std::string>());
  std::map<std::string, double> suma{{"emotional", 0.0}, {"party", 0.0}};
  std::map<std::string, std::size_t> minimo{{"emotional", 0}, {"party", 0}};
  for (const auto& e : plan["timeline"]) {
    const std::string slot = fiesta.count(e.value("section", "")) ? "party" : "emotional";
    suma[slot] += e.at("duration").get<double>();
    minimo[slot] += 1;  // each clip adds at least one value
  }
  const Json perfiles = grunelo::_slot_profiles(plan);
  double mayor = 0.0;
  for (const auto& [slot, s] : suma) {
    EXPECT_NEAR(perfiles.at(slot).at("duration").get<double>(), s, 1e-9) << slot;
    EXPECT_GE(perfiles.at(slot).at("energy").size(), minimo[slot]) << slot;
    for (const auto& v : perfiles.at(slot).at("energy")) mayor = std::max(mayor, v.get<double>());
  }
  // The best clip of the cut gives 1.0 unless the plan scored none.
  double tope = 0.0;
  for (const auto& e : plan["timeline"]) tope = std::max(tope, e.value("score", 0.0));
  EXPECT_DOUBLE_EQ(mayor, tope > 0 ? 1.0 : 0.0);
}

}  // namespace
