// Section labelling in one table of cases, the number of sections asked, the boundaries on the
// beat grid and the step's refusal when there are too few beats.
#include <gtest/gtest.h>

#include "brelondo/medida.h"

namespace {

using Croma = std::vector<double>;

Croma clase(int c) {
  Croma v(12, 0.0);
  v[c] = 1.0;
  return v;
}
const Croma kCero(12, 0.0);

struct Caso {
  const char* nombre;
  std::vector<double> bounds;
  std::vector<double> energia;
  std::vector<Croma> croma;
  double duracion;
  std::vector<std::string> etiquetas;
  std::vector<double> confianza;
};

const Caso kCasos[] = {
    {"una sección", {0, 100}, {0.5}, {clase(0)}, 100, {"chorus"}, {0.6}},
    {"una sección sin energía", {0, 100}, {0.0}, {clase(0)}, 100, {"chorus"}, {0.2}},
    {"dos, la primera más baja", {0, 50, 100}, {0.3, 0.8}, {clase(0), clase(0)}, 100, {"intro", "chorus"}, {0.35, 0.6}},
    {"dos, la última más baja", {0, 50, 100}, {0.8, 0.3}, {clase(0), clase(0)}, 100, {"chorus", "outro"}, {0.6, 0.35}},
    {"dos iguales", {0, 50, 100}, {0.5, 0.5}, {clase(0), clase(1)}, 100, {"chorus", "verse"}, {0.6, 0.6}},
    // The first scores highest but is quieter than the median: intro all the same.
    {"intro con el mejor puntaje", {0, 90, 100}, {0.7, 0.8}, {clase(0), clase(0)}, 100, {"intro", "verse"}, {0.55, 0.488}},
    {"seis, el segundo pasa 0.65", {0, 10, 20, 30, 40, 50, 60}, {0.2, 0.5, 1.0, 0.5, 0.5, 0.2},
     {clase(0), clase(1), clase(2), clase(3), clase(2), clase(4)}, 60,
     {"intro", "verse", "chorus", "verse", "chorus", "outro"}, {0.187, 0.4, 1.0, 0.4, 0.8, 0.187}},
    {"seis, el segundo no llega", {0, 10, 20, 30, 40, 50, 60}, {0.2, 0.5, 1.0, 0.5, 0.1, 0.2},
     {clase(0), clase(1), clase(2), clase(3), clase(2), clase(4)}, 60,
     {"intro", "verse", "chorus", "verse", "verse", "outro"}, {0.187, 0.4, 1.0, 0.4, 0.64, 0.187}},
    // Centred at 10 % of the song: position 0.58.
    {"centro al 10 %", {0, 20, 90, 100}, {0.0, 0.0, 0.0}, {kCero, kCero, kCero}, 100, {"verse", "chorus", "verse"},
     {0.116, 0.2, 0.088}},
    // A zero chroma vector is like no other; the equal pair two apart repeats.
    {"croma cero", {0, 25, 50, 75, 100}, {0.5, 0.5, 0.5, 0.5}, {kCero, clase(5), kCero, clase(5)}, 100,
     {"verse", "chorus", "verse", "verse"}, {0.53, 1.0, 0.6, 0.93}},
};

TEST(EtiquetasTest, TablaDeCasos) {
  for (const Caso& c : kCasos) {
    SCOPED_TRACE(c.nombre);
    const auto r = brelondo::_label_sections(c.bounds, c.energia, c.croma, c.duracion);
    ASSERT_EQ(r.size(), c.etiquetas.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      const std::vector<std::string> claves = {"start", "end", "label", "energy", "chorus_confidence"};
      std::vector<std::string> orden;
      for (auto it = r[i].begin(); it != r[i].end(); ++it) orden.push_back(it.key());
      EXPECT_EQ(orden, claves);
      EXPECT_EQ(r[i]["label"], c.etiquetas[i]) << i;
      EXPECT_DOUBLE_EQ(r[i]["chorus_confidence"].get<double>(), c.confianza[i]) << i;
      EXPECT_DOUBLE_EQ(r[i]["energy"].get<double>(), c.energia[i]) << i;
      EXPECT_DOUBLE_EQ(r[i]["start"].get<double>(), c.bounds[i]);
      EXPECT_DOUBLE_EQ(r[i]["end"].get<double>(), c.bounds[i + 1]);
    }
  }
  EXPECT_TRUE(brelondo::_label_sections({0.0}, {}, {}, 10.0).empty());
}

TEST(SeccionesTest, CuantasSePiden) {
  const std::pair<double, int> casos[] = {{50, 4}, {124, 4}, {125, 5}, {299.9, 11}, {300, 12}, {600, 12}};
  for (const auto& [d, n] : casos) EXPECT_EQ(brelondo::n_sections(d), n) << d;
}

TEST(SeccionesTest, LimitesSobreLosBeats) {
  const std::vector<double> beats = {0.5, 1.0, 4.4, 4.6, 9.0, 10.0};
  // Frame 100 is 2.32 s (nearest beat 1.0: under 4 s after 0.0, dropped); frame 194 (4.505 s)
  // goes to 4.6; 9.2 s goes to 9.0, 4.4 s after 4.6: kept.
  const std::size_t f45 = static_cast<std::size_t>(4.5 * 22050 / 512 + 0.5);
  const std::size_t f92 = static_cast<std::size_t>(9.2 * 22050 / 512);
  const auto b = brelondo::bounds_t({0, 100, f45, f92}, beats, 10.7);
  EXPECT_EQ(b, (std::vector<double>{0.0, 4.6, 9.0, 10.7}));  // the duration, whatever its distance
  EXPECT_EQ(brelondo::bounds_t({0, 100}, beats, 10.7), (std::vector<double>{0.0, 10.7}));
}

TEST(SeccionesTest, PocosBeatsNingunaSeccion) {
  // A 100 s song asks for 4 sections: 4 beats are too few.
  const brelondo::senal::Matriz vacia;
  EXPECT_TRUE(brelondo::secciones(vacia, vacia, {1, 2, 3, 4}, std::vector<double>(100, 0.5), 100.0).empty());
}

}  // namespace

namespace {

TEST(SeccionesTest, EnergiaPorSegundosEnteros) {
  const std::vector<double> curva = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
  // 0 … 2.9 takes seconds 0 and 1; 2.9 … 3.2 second 2 alone; a start in the final partial second
  // (10.4 of 10.7) the last entry, never an empty mean.
  const auto e = brelondo::sec_energy({0.0, 2.9, 3.2, 10.4, 10.7}, curva);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_DOUBLE_EQ(e[0], 0.15);
  EXPECT_DOUBLE_EQ(e[1], 0.3);
  EXPECT_DOUBLE_EQ(e[2], (0.4 + 0.5 + 0.6 + 0.7 + 0.8 + 0.9 + 1.0) / 7.0);
  EXPECT_DOUBLE_EQ(e[3], 1.0);
}

}  // namespace
