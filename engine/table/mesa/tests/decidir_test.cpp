// The decision rule against the shared case file (the application's table view checks the same).
#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "mesa/mesa.h"

namespace {

using herramientas::Json;

TEST(Decidir, CasosCompartidos) {
  const Json casos = herramientas::leer_json(std::string(MESA_DATOS) + "/decidir_casos.json").at("casos");
  ASSERT_GT(casos.size(), 10u);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.at("nombre").get<std::string>());
    if (c.value("error", false)) {
      EXPECT_ANY_THROW(mesa::decidir(c.at("mesa"), c.at("controles"), c.at("fijados")));
      continue;
    }
    const auto ids = mesa::decidir(c.at("mesa"), c.at("controles"), c.at("fijados"));
    EXPECT_EQ(Json(std::vector<std::string>(ids.begin(), ids.end())), c.at("ids"));
  }
}

}  // namespace
