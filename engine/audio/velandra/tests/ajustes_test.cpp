/*
 * Holds the settings and their small lookup functions to exact values, so that changing a
 * constant, a derived tolerance or a state's level has to be deliberate. It also compares settings
 * that must agree with each other or with the quick readers in dicho, and checks how
 * SinEspacioCopia behaves when caught.
 */
#include "velandra/ajustes.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "dicho/dicho.h"
#include "eventos/error_motor.h"
#include "plataforma/interrupcion.h"

namespace velandra {
namespace {

TEST(Ajustes, DerivadosExactosNoRedondeados) {
  // The comparison of doubles is exact on purpose: a constant typed as 0.0167 instead of being
  // derived would fail.
  EXPECT_EQ(TOL_VENTANAS_CLIP, 0.016666666666666666);
  EXPECT_EQ(TOL_ENV_CLIP_S, 0.03333333333333333);
  EXPECT_EQ(CUADRO_S, 1.0 / 30.0);
  EXPECT_EQ(LEER_CORTO_S, 51.05);
  EXPECT_EQ(MIN_NITIDEZ_BUSCAR, MIN_NITIDEZ);
  for (std::size_t i = 0; i < BANDAS_CORTO.size(); ++i) {
    EXPECT_EQ(BANDAS_RESPALDO[i].desde, BANDAS_CORTO[i].desde);
    EXPECT_EQ(BANDAS_RESPALDO[i].hasta, BANDAS_CORTO[i].hasta);
  }
  EXPECT_EQ(MAX_CACHE_CAMARAS, 1073741824u);
  EXPECT_EQ(MAX_TRAZO_BYTES, 104857600u);
}

TEST(Ajustes, FrasesSugeridasSonLasDeFabricaYTresMas) {
  // The size is asserted, not just expected, because the indexes below reach 11.
  ASSERT_EQ(FRASES_SUGERIDAS.size(), 12u);
  for (std::size_t i = 0; i < FRASES_POR_DEFECTO.size(); ++i) EXPECT_EQ(FRASES_SUGERIDAS[i], FRASES_POR_DEFECTO[i]);
  EXPECT_EQ(FRASES_SUGERIDAS[9], "mazal tov");
  EXPECT_EQ(FRASES_SUGERIDAS[10], "at mekudeshet li");
  EXPECT_EQ(FRASES_SUGERIDAS[11], "lejaim");
}

TEST(Ajustes, NivelDeSincronia) {
  const struct {
    std::optional<std::string_view> estado;
    // The match is exact and case-sensitive: "Fino" counts as an unknown state, level 0, the same
    // as no state.
    int nivel;
  } casos[] = {{"fino", 2}, {"aproximado", 1}, {"sin_medir", 0}, {"sin_anclar", 0},
               {"-", 0},    {std::nullopt, 0}, {"otro", 0},     {"Fino", 0}};
  for (const auto& c : casos) EXPECT_EQ(nivel_sincronia(c.estado), c.nivel) << c.estado.value_or("(nada)");
}

TEST(Ajustes, ToleranciaPorMetodo) {
  // For "dispositivo" 120 is a floor: 5 rises to 120 and 300 stays. Other methods keep their
  // value, with negatives raised to 0.
  EXPECT_EQ(tolerancia_de("dispositivo", 5.0), 120.0);
  EXPECT_EQ(tolerancia_de("dispositivo", 300.0), 300.0);
  EXPECT_EQ(tolerancia_de("texto", 5.0), 5.0);
  EXPECT_EQ(tolerancia_de("texto", -1.0), 0.0);
}

TEST(Ajustes, LectoresRapidosVenLasMismasVersiones) {
  EXPECT_EQ(dicho::LEIBLES, LEIBLES);
  EXPECT_TRUE(dicho::version_leible(2));
  EXPECT_FALSE(dicho::version_leible(1));
  EXPECT_FALSE(dicho::version_leible(6));
  EXPECT_EQ(std::string(ARCHIVO_RESULTADOS), "velandra.json");
}

TEST(Ajustes, SinEspacioCopiaNoEsErrorDelCatalogoNiInterrupcion) {
  static_assert(std::is_base_of_v<std::exception, SinEspacioCopia>);
  static_assert(!std::is_base_of_v<eventos::ErrorMotor, SinEspacioCopia>);
  static_assert(!std::is_base_of_v<plataforma::Interrupcion, SinEspacioCopia>);
  // The two specific handlers come before std::exception, since the first handler that matches
  // takes the exception.
  try {
    throw SinEspacioCopia("/grab/ZOOM0001.WAV");
  } catch (const eventos::ErrorMotor&) {
    FAIL();
  } catch (const plataforma::Interrupcion&) {
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "/grab/ZOOM0001.WAV");
  }
}

}  // namespace
}  // namespace velandra
