/*
 * Pins the pool's helpers: time limits, the order of submission, and the rotation table sent to
 * workers.
 */
#include "quibrano/piscina.h"

#include <gtest/gtest.h>

#include "medios/rotaciones.h"
#include "quibrano/lectores.h"

namespace quibrano {
namespace {

TEST(PiscinaMedicion, LimitesDeLosLotes) {
  // The values fit 180 + 5 × spans / processes, with 0 processes taken as 1: 180 + 5 × 200 / 8 =
  // 305.
  EXPECT_EQ(limite_lote(200, 8), 305.0);
  EXPECT_EQ(limite_lote(0, 8), 180.0);
  EXPECT_EQ(limite_lote(10, 0), 230.0);
  // Only the longest pending span counts: 180 + 480 / 2 = 420.
  EXPECT_EQ(_limite_inactividad({{"a", 0.0, 10.0}, {"b", 5.0, 485.0}}), 420.0);
  EXPECT_EQ(_limite_inactividad({{"a", 1.0, 1.5}}), 180.25);
}

TEST(PiscinaMedicion, ElMasLargoPrimeroYLosIgualesEnSuOrden) {
  const std::vector<PedidoTramo> t = {{"a", 0, 1}, {"b", 0, 5}, {"c", 2, 3}, {"d", 10, 15}};
  EXPECT_EQ(_orden_por_largo(t), (std::vector<PedidoTramo>{{"b", 0, 5}, {"d", 10, 15}, {"a", 0, 1}, {"c", 2, 3}}));
}

TEST(PiscinaMedicion, LaTablaDeGirosViajaEnteraYElTrabajadorLaToma) {
  const medios::Rotaciones tabla = {{"/a/b.mp4", 90}, {"/c/ñ d.mov", -90}, {"/e.mp4", 180}};
  const std::string b = codificar_rotaciones(tabla);
  EXPECT_EQ(decodificar_rotaciones(b), tabla);
  EXPECT_THROW(decodificar_rotaciones(b.substr(0, b.size() - 1)), std::invalid_argument);
  // A worker's set-up, then this process's limit and turns back.
  const int lectores = LECTORES_MAX();
  // Changes state shared by the whole process, hence the restoring below.
  wp_worker_init(tabla);
  EXPECT_EQ(medios::ROTATIONS(), tabla);
  EXPECT_EQ(LECTORES_MAX(), 2);
  medios::set_rotations(medios::Rotaciones{});
  fijar_lectores_max(lectores);
}

}  // namespace
}  // namespace quibrano
