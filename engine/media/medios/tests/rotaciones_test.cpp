// The process's rotation table: what it keeps of a JSON table, a file's rotation, and the quarter
// turn each rotation asks for.
#include "medios/rotaciones.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using herramientas::Json;

TEST(Rotaciones, LaTablaGuardaSoloGirosYUnValorMaloLaDejaComoEstaba) {
  // Values become integers by cutting toward zero, and those that end as 0 are dropped: -90.7 is
  // kept as -90, `true` as 1, while 0.4, `null` and `false` vanish.
  medios::set_rotations(Json::parse(R"({"/cero": 0, "/nulo": null, "/real": 90.0, "/falso": false, "/verdad": true,
                                         "/trunca": -90.7, "/casi": 0.4, "/entero": 270})"));
  EXPECT_EQ(medios::ROTATIONS(), (medios::Rotaciones{{"/real", 90}, {"/verdad", 1}, {"/trunca", -90}, {"/entero", 270}}));
  EXPECT_EQ(medios::rotacion_de("/entero"), 270);
  // A dropped file and one never listed read the same, as 0.
  EXPECT_EQ(medios::rotacion_de("/cero"), 0);
  EXPECT_EQ(medios::rotacion_de("/otro"), 0);
  // A text or list value, or a table that is no object, throws before the stored table changes;
  // its four entries are still there afterwards.
  for (const char* malo : {R"({"/x": "90"})", R"({"/x": [90]})", R"([90])", R"(90)"})
    EXPECT_THROW(medios::set_rotations(Json::parse(malo)), std::invalid_argument) << malo;
  EXPECT_EQ(medios::ROTATIONS().size(), 4u);
  // The typed form replaces the whole table, without merging, and drops zeros too.
  medios::set_rotations(medios::Rotaciones{{"/a", 180}, {"/b", 0}});
  EXPECT_EQ(medios::ROTATIONS(), (medios::Rotaciones{{"/a", 180}}));
  medios::set_rotations(medios::Rotaciones{});
  EXPECT_TRUE(medios::ROTATIONS().empty());
}

TEST(Rotaciones, CuartoDeVueltaDeCadaGiro) {
  struct Caso {
    int grados;
    std::optional<int> giro;
  };
  // Degrees are matched as given, not reduced modulo 360: 270 maps to -90, but -270 and -180 give
  // no turn.
  const std::vector<Caso> casos = {{90, 90},           {-90, -90},          {270, -90},          {180, 180},
                                   {0, std::nullopt}, {1, std::nullopt},   {-180, std::nullopt}, {-270, std::nullopt},
                                   {360, std::nullopt}, {45, std::nullopt}};
  for (const auto& c : casos) EXPECT_EQ(medios::giro_de(c.grados), c.giro) << c.grados;
}

}  // namespace
