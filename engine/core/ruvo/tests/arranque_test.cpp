// Start-up wiring: the single pass asks the frame reader's hardware decision.
#include <gtest/gtest.h>

#include "pasada/cupos.h"
#include "quibrano/lectura_hw.h"
#include "ruvo/arranque.h"

namespace {

TEST(Arranque, LaPasadaPreguntaLaDecisionDeHardwareDelLectorDeCuadros) {
  ruvo::instalar_modulos();
  quibrano::fijar_vt_archivo("/arranque/puesto.mp4", true);
  EXPECT_TRUE(pasada::_vt_archivo("/arranque/puesto.mp4"));
  // No hardware decoder here: refused, and the one decision is kept by the frame reader.
  EXPECT_FALSE(pasada::_vt_archivo("/arranque/otro.mp4"));
  EXPECT_EQ(quibrano::vt_archivo_guardado("/arranque/otro.mp4"), false);
  pasada::fijar_prueba_hardware(nullptr);
}

}  // namespace
