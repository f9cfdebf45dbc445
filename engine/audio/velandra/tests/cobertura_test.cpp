#include "velandra/cobertura.h"

#include <gtest/gtest.h>

namespace velandra {
namespace {

AudioUsable grabacion(std::string ruta, std::optional<double> epoch, double largo,
                      std::optional<std::set<std::string>> camaras = std::nullopt) {
  AudioUsable u;
  u.epoch = epoch;
  u.largo = largo;
  u.archivo = ruta + ".copia.wav";
  u.nivel = -20.0;
  u.ruta = std::move(ruta);
  u.camaras = std::move(camaras);
  return u;
}

Json pieza(double absoluto, double fin, std::string video = "/cam/A/C0001.MP4", double inicio = 0.0) {
  return {{"video_file", video}, {"start", inicio}, {"end", fin}, {"absolute_start", absoluto}};
}

TEST(Cobertura, TresArchivosDeUnaPistaSeEncadenan) {
  // A piece of 1826 s over three 900 s files of one lane, meeting with gaps of 0.02 s.
  const double t = 10000.0;
  const std::vector<AudioUsable> u = {grabacion("/rec/ZOOM/ZOOM0001", t - 300.0, 900.0),
                                      grabacion("/rec/ZOOM/ZOOM0002", t + 600.02, 900.0),
                                      grabacion("/rec/ZOOM/ZOOM0003", t + 1500.04, 900.0)};
  const auto [dur, todos] = cobertura(pieza(t, 1826.0), u);
  EXPECT_DOUBLE_EQ(dur, 1826.0);
  ASSERT_EQ(todos.size(), 3u);
  EXPECT_DOUBLE_EQ(todos[0].cub, 600.0);
  EXPECT_DOUBLE_EQ(todos[0].p0, 300.0);
  EXPECT_DOUBLE_EQ(todos[1].cub, 900.0);
  EXPECT_NEAR(todos[1].p0, -600.02, 1e-9);
  EXPECT_DOUBLE_EQ(todos[2].cub, 325.96);
  EXPECT_NEAR(todos[2].p0, -1500.04, 1e-9);

  const auto cadenas = encadenadas(dur, todos);
  ASSERT_EQ(cadenas.size(), 1u);
  const PistaEncadenada& c = cadenas[0];
  EXPECT_DOUBLE_EQ(c.cubierto, 1826.0);
  EXPECT_DOUBLE_EQ(c.p0, 300.0);
  EXPECT_EQ(c.ruta, "/rec/ZOOM/ZOOM0001");
  EXPECT_EQ(c.archivo, "/rec/ZOOM/ZOOM0001.copia.wav");
  ASSERT_EQ(c.piezas.size(), 3u);
  const double esperado[3][2] = {{0.0, 600.0}, {600.02, 1500.02}, {1500.04, 1826.0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c.piezas[i].desde, esperado[i][0], 1e-9) << i;
    EXPECT_NEAR(c.piezas[i].hasta, esperado[i][1], 1e-9) << i;
    EXPECT_EQ(c.piezas[i].ruta, u[i].ruta);
  }
}

TEST(Cobertura, HuecosEntreArchivosYComienzoDeLaCadena) {
  struct Caso {
    const char* nombre;
    double inicio_primero;  // piece second where the first file begins
    double hueco;           // between the first file's end and the second's start
    bool cadena;
  };
  const std::vector<Caso> casos = {
      {"hueco de 0.06 s no une", 0.0, 0.06, false},
      {"hueco de 0.03 s une", 0.0, 0.03, true},
      {"primer archivo 1.0 s tarde", 1.0, 0.0, true},
      {"primer archivo 1.5 s tarde", 1.5, 0.0, false},
  };
  const double t = 5000.0;
  for (const Caso& k : casos) {
    // First file 60 s long starting at inicio_primero; second starts after the gap and runs long.
    const double fin_primero = k.inicio_primero + 60.0;
    const std::vector<AudioUsable> u = {grabacion("/rec/Z/Z0001", t + k.inicio_primero, 60.0),
                                        grabacion("/rec/Z/Z0002", t + fin_primero + k.hueco, 600.0)};
    const auto [dur, todos] = cobertura(pieza(t, 100.0), u);
    ASSERT_EQ(todos.size(), 2u) << k.nombre;
    EXPECT_EQ(encadenadas(dur, todos).size(), k.cadena ? 1u : 0u) << k.nombre;
  }
}

TEST(Cobertura, SinCadenaCuandoUnoCubreOPistasDistintas) {
  const double t = 5000.0;
  // A main recording and its backup twin: two lanes, never one chain.
  const std::vector<AudioUsable> gemelos = {grabacion("/rec/Z/Z0001", t, 50.0), grabacion("/rec/Z/Z0002_D", t + 50.0, 600.0)};
  auto [dur, todos] = cobertura(pieza(t, 100.0), gemelos);
  EXPECT_TRUE(encadenadas(dur, todos).empty());
  // One file alone covers: no chain even though another file of the lane meets it.
  const std::vector<AudioUsable> sola = {grabacion("/rec/Z/Z0001", t - 10.0, 200.0), grabacion("/rec/Z/Z0002", t + 50.0, 600.0)};
  std::tie(dur, todos) = cobertura(pieza(t, 100.0), sola);
  EXPECT_TRUE(encadenadas(dur, todos).empty());
  // A file inside what the chain already covers adds no piece.
  const std::vector<AudioUsable> dentro = {grabacion("/rec/Z/Z0001", t, 60.0), grabacion("/rec/Z/Z0003", t + 10.0, 20.0),
                                           grabacion("/rec/Z/Z0002", t + 60.0, 600.0)};
  std::tie(dur, todos) = cobertura(pieza(t, 100.0), dentro);
  const auto c = encadenadas(dur, todos);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].piezas.size(), 2u);
}

TEST(Cobertura, DuracionYPosicion) {
  const double t = 2000.0;
  const std::vector<AudioUsable> u = {grabacion("/rec/Z/Z0001", t + 0.5, 600.0)};
  // Starts 0.5 s into a 30 s piece.
  auto [dur, todos] = cobertura(pieza(t, 30.0), u);
  ASSERT_EQ(todos.size(), 1u);
  EXPECT_DOUBLE_EQ(todos[0].p0, -0.5);
  EXPECT_DOUBLE_EQ(todos[0].cub, 29.5);
  // No absolute start: nothing, even with an own position.
  AudioUsable propia = grabacion("/rec/Z/Z0001", std::nullopt, 600.0, std::set<std::string>{});
  propia.propios["/cam/A/C0001.MP4"] = 30.0;
  Json sin = pieza(t, 30.0);
  sin.erase("absolute_start");
  std::tie(dur, todos) = cobertura(sin, {propia});
  EXPECT_DOUBLE_EQ(dur, 30.0);
  EXPECT_TRUE(todos.empty());
  // end capped by frame_count / fps; fps 0 leaves it.
  Json c = pieza(t, 12.0);
  c["frame_count"] = 300;
  c["fps"] = 30;
  EXPECT_DOUBLE_EQ(cobertura(c, u).first, 10.0);
  c["fps"] = 0;
  EXPECT_DOUBLE_EQ(cobertura(c, u).first, 12.0);
  // end not after start.
  EXPECT_LE(cobertura(pieza(t, 5.0, "/cam/A/C0001.MP4", 5.0), u).first, 0.0);
  EXPECT_TRUE(cobertura(pieza(t, 5.0, "/cam/A/C0001.MP4", 5.0), u).second.empty());
  // Less than 0.005 s covered rounds to 0 and is not listed.
  EXPECT_TRUE(cobertura(pieza(t, 30.0), {grabacion("/rec/Z/Z0001", t + 29.996, 600.0)}).second.empty());
}

TEST(Cobertura, PosicionPropiaPosicionDelArchivoYTomas) {
  const double t = 2000.0;
  const std::string clip = "/cam/A/C0001.MP4";
  // The own position wins over the file position, plus the piece's start.
  AudioUsable u = grabacion("/rec/Z/Z0001", 1000.0, 3600.0, std::set<std::string>{"C0001"});
  u.propios[clip] = 123.0;
  auto todos = cobertura(pieza(t, 30.0, clip, 4.0), {u}).second;
  ASSERT_EQ(todos.size(), 1u);
  EXPECT_DOUBLE_EQ(todos[0].p0, 127.0);
  // Empty camaras, or no epoch: only own positions place.
  const AudioUsable vacia = grabacion("/rec/Z/Z0001", std::nullopt, 3600.0, std::set<std::string>{});
  EXPECT_TRUE(cobertura(pieza(t, 30.0, clip), {vacia}).second.empty());
  // Null camaras: every clip by the epoch.
  todos = cobertura(pieza(t, 30.0, "/cam/B/X.MP4"), {grabacion("/rec/Z/Z0001", 1000.0, 3600.0)}).second;
  ASSERT_EQ(todos.size(), 1u);
  EXPECT_DOUBLE_EQ(todos[0].p0, 1000.0);
  // A take named in camaras: placed by the file position.
  const AudioUsable tomas = grabacion("/rec/Z/Z0001", 1000.0, 3600.0, std::set<std::string>{"C0001"});
  EXPECT_EQ(cobertura(pieza(t, 30.0, "/cam/B/C0001.MP4"), {tomas}).second.size(), 1u);
  EXPECT_TRUE(cobertura(pieza(t, 30.0, "/cam/B/C0002.MP4"), {tomas}).second.empty());
  // Once the take of that name was measured here, another camera's clip of the same name is not
  // placed by the file position.
  EXPECT_TRUE(cobertura(pieza(t, 30.0, "/cam/B/C0001.MP4"), {u}).second.empty());
}

TEST(Cobertura, Cubre) {
  EXPECT_TRUE(cubre(100.0, 99.0));
  EXPECT_FALSE(cubre(100.0, 98.99));
  EXPECT_TRUE(cubre(100.0, 100.0));
}

}  // namespace
}  // namespace velandra
