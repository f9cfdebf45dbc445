// The file-sequence signal: the number that ends each file stem, per camera.
#include "prueba.h"

using namespace prueba;

namespace {

// One camera's clips named by the given stems, in this order; the per-clip index by path.
std::map<std::string, std::optional<int>> indices(const std::vector<std::string>& tallos, const std::string& cam = "A") {
  static std::vector<Json> filas;
  filas.assign(tallos.size(), clip(cam, T0));
  kastovin::Clips clips;
  for (size_t i = 0; i < tallos.size(); ++i) clips.emplace_back("/" + cam + "/card" + std::to_string(i % 2) + "/" + tallos[i] + ".MP4", &filas[i]);
  std::map<std::string, std::optional<int>> r;
  for (const auto& [ruta, i] : kastovin::_sequence_signals(clips)) r[fs::path(ruta).stem().string()] = i;
  return r;
}

std::vector<std::string> numerados(std::vector<long> n, const std::string& prefijo = "C") {
  std::vector<std::string> r;
  for (long x : n) r.push_back(prefijo + std::to_string(x));
  return r;
}

}  // namespace

TEST(NumeroDeArchivo, UltimaTiraDeDigitos) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"/a/A0012.MP4", "12"}, {"/a/20240501_0007.mov", "7"}, {"/a/clip.mp4", "0"}, {"/a/v1.2.mp4", "2"},
      {"/a/x000.mp4", "0"},   {"/a/\xd9\xa3\xd9\xa4.mp4", "34"},  // Arabic-Indic digits
      {"/a/D2024050112000012345678901.mp4", "2024050112000012345678901"}};
  for (const auto& [ruta, n] : casos) EXPECT_EQ(kastovin::numero_de_archivo(ruta), n) << ruta;
}

TEST(Secuencia, SaltosSobreElPasoMedio) {
  std::vector<long> diez;
  for (long i = 1; i <= 10; ++i) diez.push_back(i);
  {
    auto n = diez;
    n.push_back(31);  // step 3, threshold 20, jump 21: boundary at 20.5
    const auto r = indices(numerados(n));
    for (long i = 1; i <= 10; ++i) EXPECT_EQ(r.at("C" + std::to_string(i)), 0);
    EXPECT_EQ(r.at("C31"), 1);
  }
  {
    auto n = diez;
    n.push_back(30);  // jump 20, not above the threshold
    for (const auto& [_, i] : indices(numerados(n))) EXPECT_EQ(i, std::nullopt);
  }
  for (const auto& [_, i] : indices(numerados({1, 2, 3, 100}))) EXPECT_EQ(i, std::nullopt);
  {
    const auto r = indices(numerados({1, 2, 3, 4, 5, 6, 7, 100}));  // threshold 70.7, boundary 53.5
    for (long i = 1; i <= 7; ++i) EXPECT_EQ(r.at("C" + std::to_string(i)), 0);
    EXPECT_EQ(r.at("C100"), 1);
  }
  EXPECT_EQ(indices({"solo7"}).at("solo7"), std::nullopt);
}

TEST(Secuencia, DosTarjetasQueEmpiezanEnUno) {
  // card0 and card1 both number 1..5: interleaved by number, no boundary from the restart.
  std::vector<std::string> tallos;
  for (int i = 1; i <= 5; ++i) {
    tallos.push_back("C" + std::to_string(i));
    tallos.push_back("C" + std::to_string(i));
  }
  static std::vector<Json> filas(tallos.size(), clip("A", T0));
  kastovin::Clips clips;
  for (size_t i = 0; i < tallos.size(); ++i)
    clips.emplace_back("/A/card" + std::to_string(i % 2) + "/" + tallos[i] + ".MP4", &filas[i]);
  const auto r = kastovin::_sequence_signals(clips);
  ASSERT_EQ(r.size(), 10u);
  for (const auto& [_, i] : r) EXPECT_EQ(i, std::nullopt);
  // Equal numbers keep map order.
  EXPECT_EQ(r[0].first, "/A/card0/C1.MP4");
  EXPECT_EQ(r[1].first, "/A/card1/C1.MP4");
}

TEST(Secuencia, NumerosDeCualquierLargo) {
  // A 25-digit date stamp and clip number: same as 1..7 then 100.
  const std::string base = "2024050112000012345678";  // 22 digits
  std::vector<std::string> tallos;
  for (int i = 1; i <= 7; ++i) tallos.push_back("D" + base + "00" + std::to_string(i));
  tallos.push_back("D" + base + "100");
  const auto r = indices(tallos);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.at(tallos[i]), 0) << tallos[i];
  EXPECT_EQ(r.at(tallos[7]), 1);
  // Numbers beyond any machine integer or real still compare and never throw.
  const std::string enorme(400, '9');
  std::map<std::string, std::optional<int>> g;
  EXPECT_NO_THROW(g = indices({"x1", "x" + enorme, "x2"}));
  EXPECT_EQ(g.size(), 3u);
}
