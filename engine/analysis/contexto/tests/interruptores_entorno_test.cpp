// The short minimum shot length in lively contexts (RUVO_PLANOS_CORTOS=1, read when the library
// loads: the program starts itself again with it set), and the light criterion off (set here before
// anything reads the criteria): the light threshold held at its base.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "contexto/contexto.h"

using namespace contexto;

namespace {
const bool luz_apagada = ::setenv("RUVO_CRITERIO_LUZ", "0", 1) == 0;
}  // namespace

TEST(MinDurCorto, TablaDeMovimiento) {
  ASSERT_TRUE(MIN_DUR_ADAPTATIVO);
  struct Caso {
    double mov, base2, base3;
  };
  const std::vector<Caso> casos = {{5.0, 2.0, 3.0},   {11.0, 2.0, 3.0},  {11.5, 1.94, 2.89}, {12.0, 1.89, 2.78},
                                   {14.0, 1.67, 2.33}, {15.5, 1.5, 2.0},  {18.0, 1.22, 1.44}, {20.0, 1.0, 1.0},
                                   {25.0, 1.0, 1.0}};
  for (const auto& c : casos) {
    EXPECT_EQ(min_dur(2.0, c.mov), c.base2) << c.mov;
    EXPECT_EQ(min_dur(3.0, c.mov), c.base3) << c.mov;
  }
  EXPECT_EQ(min_dur(0.8, 15.0), 1.0);
  EXPECT_EQ(min_dur(0.8, 11.0), 0.8);
}

TEST(LuzApagada, SiempreLaBase) {
  ASSERT_TRUE(luz_apagada);
  ASSERT_FALSE(config::CRITERIO()["luz"].get<bool>());
  for (double mov : {0.0, 15.0, 40.0}) EXPECT_EQ(luz(80.0, mov, 45.0), 45.0) << mov;
}

int main(int argc, char** argv) {
  if (!config::interruptor("RUVO_PLANOS_CORTOS")) {
    ::setenv("RUVO_PLANOS_CORTOS", "1", 1);
    ::execv("/proc/self/exe", argv);
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
