#include "velandra/busqueda.h"

#include <gtest/gtest.h>

#include "colocar_prueba.h"
#include "prueba/carpeta.h"

namespace velandra {
namespace {

using prueba::muestras;
using prueba::ruido;

TEST(CentroGcc, Casos) {
  EXPECT_FALSE(centro_gcc(std::nullopt));
  const Muestras medio = ruido(static_cast<std::size_t>(SR_GCC / 2), 1);
  EXPECT_FALSE(centro_gcc(Vista(medio)));
  const Muestras uno = ruido(static_cast<std::size_t>(SR_GCC), 1);
  const auto c1 = centro_gcc(Vista(uno));
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1->ini, 0.0);
  EXPECT_EQ(c1->x, uno);
  const Muestras largo = ruido(static_cast<std::size_t>(300 * SR_GCC), 2);
  const auto c3 = centro_gcc(Vista(largo));
  ASSERT_TRUE(c3);
  EXPECT_EQ(c3->ini, 90.0);
  ASSERT_EQ(c3->x.size(), static_cast<std::size_t>(120 * SR_GCC));
  EXPECT_EQ(c3->x.front(), largo[90 * SR_GCC]);
  EXPECT_EQ(c3->x.back(), largo[210 * SR_GCC - 1]);
}

// A 20-minute recorder at the search rate: room noise with a 30 s clip's sound at second 650,
// inside both the first chunk (0–780 s) and the second (600–1380 s).
class BuscarEnArchivo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ::prueba::Carpeta;
    Muestras pro = prueba::ruido(static_cast<std::size_t>(1200 * SR_GCC), 31, 0.05f);
    const Muestras sonido = ruido(static_cast<std::size_t>(30 * SR_GCC), 32);
    prueba::poner(pro, sonido, 650 * SR_GCC);
    prueba::escribir_wav(ruta(), pro, SR_GCC);
    camara_ = new Muestras(sonido);
    const Muestras propio = ruido(camara_->size(), 33, 0.05f);
    for (std::size_t i = 0; i < camara_->size(); ++i) (*camara_)[i] += propio[i];
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete camara_;
  }
  static std::filesystem::path ruta() { return *dir_ / "grabadora.wav"; }
  static ::prueba::Carpeta* dir_;
  static Muestras* camara_;
};
::prueba::Carpeta* BuscarEnArchivo::dir_ = nullptr;
Muestras* BuscarEnArchivo::camara_ = nullptr;

TEST_F(BuscarEnArchivo, EncuentraElClipYTerminaAunqueElLargoSePase) {
  const Muestras medio = ruido(static_cast<std::size_t>(SR_GCC / 2), 3);
  const Centros centros = {{"corto", centro_gcc(Vista(medio))}, {"clip", centro_gcc(Vista(*camara_))}};
  for (double largo : {1200.0, 3000.0}) {
    EstadoBusqueda estado;
    int consultas = 0;
    const auto r = buscar_en_archivo(ruta(), centros, largo, SR_GCC, TROZO_BUSCAR_S, [&] { return ++consultas > 0; }, &estado);
    EXPECT_TRUE(estado.completo) << largo;
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r.count("clip"));
    EXPECT_NEAR(r.at("clip").pos_s, 650.0, 0.001);
    EXPECT_GE(r.at("clip").nitidez, MIN_NITIDEZ_BUSCAR);
    // Polled before each chunk and each clip: two chunks of one clip, and the third chunk's
    // attempt when the given length runs past the real end.
    EXPECT_EQ(consultas, largo == 1200.0 ? 4 : 5) << largo;
  }
}

TEST_F(BuscarEnArchivo, ParadaYArchivoIlegible) {
  const Centros centros = {{"clip", centro_gcc(Vista(*camara_))}};
  {
    ::prueba::Carpeta d;
    prueba::FfmpegEspia espia(d.ruta());
    EstadoBusqueda estado;
    EXPECT_TRUE(buscar_en_archivo(ruta(), centros, 1200.0, SR_GCC, TROZO_BUSCAR_S, [] { return false; }, &estado).empty());
    EXPECT_FALSE(estado.completo);
    const Muestras medio = ruido(static_cast<std::size_t>(SR_GCC / 2), 3);
    EXPECT_TRUE(buscar_en_archivo(ruta(), {{"corto", centro_gcc(Vista(medio))}}, 1200.0, SR_GCC, TROZO_BUSCAR_S, {}, &estado).empty());
    EXPECT_TRUE(estado.completo);
    EXPECT_EQ(espia.llamadas(), 0);
  }
  // Stopped after the first chunk's clip: what was found stays, the search is incomplete.
  EstadoBusqueda estado;
  int consultas = 0;
  const auto r = buscar_en_archivo(ruta(), centros, 1200.0, SR_GCC, TROZO_BUSCAR_S, [&] { return ++consultas <= 2; }, &estado);
  EXPECT_FALSE(estado.completo);
  ASSERT_TRUE(r.count("clip"));
  EXPECT_NEAR(r.at("clip").pos_s, 650.0, 0.001);
  // An unreadable file: nothing found and not searched through.
  estado.completo = true;
  EXPECT_TRUE(buscar_en_archivo(*dir_ / "no_existe.wav", centros, 1200.0, SR_GCC, TROZO_BUSCAR_S, {}, &estado).empty());
  EXPECT_FALSE(estado.completo);
  EXPECT_THROW(buscar_en_archivo(ruta(), centros, 1200.0, SR_GCC, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace velandra
