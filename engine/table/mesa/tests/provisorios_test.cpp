/*
 * Checks how provisorios cuts analysed scenes into provisional rows before any score exists. For
 * each piece, the profile callback gets the bounds, and its result goes with the path and the
 * scene's motion score to the ratio callback, whose ratios end up in the row and decide "e". Both
 * callbacks are fakes here, so no video is read and the expected numbers follow from the inputs
 * alone. Malformed input must throw, with the exception type telling a missing key, a wrong type
 * and an unusable number apart.
 */
#include "mesa/provisorios.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <utility>
#include <vector>

#include "hoja/hoja.h"

namespace mesa {
namespace {

const Json kSkill = {{"max_clip_duration", 5.0}, {"min_clip_duration", 2.0}};

// Ratios from a fake profile: the piece's own bounds, so each row shows which stretch it measured.
Json piezas(const Json& escenas) {
  Json r = provisorios([](double a, double b) { return Json{{"a", a}, {"b", b}}; }, "/v/C0001.MP4", escenas, kSkill,
                       [](const Json& p, const std::string&, const Json&) {
                         // "exi" is set far above 1 so that a row showing 1.0 proves the value was
                         // replaced, and "_a" carries the piece's start through to the row.
                         return Json{{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 7.0}, {"_a", p["a"]}};
                       });
  return r;
}

std::vector<std::pair<double, double>> bordes(const Json& filas) {
  std::vector<std::pair<double, double>> r;
  for (const auto& f : filas) r.emplace_back(f["i"].get<double>(), f["f"].get<double>());
  return r;
}

TEST(Provisorios, CadaEscenaEnTrozosDelLargoMayor) {
  using V = std::vector<std::pair<double, double>>;
  struct Caso {
    double a, b;
    V esperado;
  };
  // With pieces of 5 and a minimum of 2, 0–12 leaves a tail of exactly 2, which is kept, while
  // 0–11.5 leaves 1.5, which is dropped. Bounds are compared exactly, so 7.0000000005 has to come
  // out rounded to 7.0. A scene that ends before it starts gives no rows and does not throw.
  const std::vector<Caso> casos = {
      {0, 12, {{0, 5}, {5, 10}, {10, 12}}},
      {0, 11.5, {{0, 5}, {5, 10}}},
      {4.4, 19.4, {{4.4, 9.4}, {9.4, 14.4}, {14.4, 19.4}}},
      {0, 4, {{0, 4}}},
      {0, 1.9, {}},
      {0, 7.0000000005, {{0, 5}, {5, 7.0}}},
      {10, 3, {}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(bordes(piezas(Json::array({{{"start_time", c.a}, {"end_time", c.b}}}))), c.esperado) << c.a << "–" << c.b;
  EXPECT_EQ(piezas(Json::array()), Json::array());
}

TEST(Provisorios, LaFilaDeUnTrozo) {
  const Json f = piezas(Json::array({{{"start_time", 1.0}, {"end_time", 6.0}}}))[0];
  std::vector<std::string> claves;
  for (const auto& [k, v] : f.items()) claves.push_back(k);
  // Compares order as well as presence, since items() walks the keys in stored order.
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "i", "f", "e", "o", "h", "prot", "g", "mot", "ex", "r", "corto", "exento",
                                              "sc", "m", "provisorio"}));
  // Same key function over path and bounds as for the rows of a cut, so equal bounds on the same
  // file give the same id.
  EXPECT_EQ(f["id"], hoja::clave("/v/C0001.MP4", 1.0, 6.0));
  // The interest group is 1 whatever the ratios say: no score yet.
  EXPECT_EQ(f["r"]["exi"], 1.0);
  EXPECT_EQ(f["r"]["_a"], 1.0);  // measured on its own stretch
  // True although the callback returned 7.0 for "exi": the raw value does not count against the
  // row.
  EXPECT_EQ(f["e"], true);
  EXPECT_EQ(f["provisorio"], true);
  EXPECT_TRUE(f["o"].is_null() && f["sc"].is_null() && f["m"].is_null());
}

TEST(Provisorios, DentroSoloConCadaGrupoHastaUno) {
  // Only "luz" varies; the other two ratios stay within the limit, so it alone decides the result.
  // The limit is inclusive: 1.0 passes and 1.001 does not.
  auto e = [](double luz) {
    return provisorios([](double, double) { return Json::object(); }, "x.mp4",
                       Json::array({{{"start_time", 0}, {"end_time", 5}, {"motion_score", 3.0}}}), kSkill,
                       [luz](const Json&, const std::string&, const Json& motion) {
                         EXPECT_EQ(motion, 3.0);
                         return Json{{"mov", 1.0}, {"foc", 0.7}, {"luz", luz}};
                       })[0]["e"]
        .get<bool>();
  };
  EXPECT_TRUE(e(0.2));
  EXPECT_TRUE(e(1.0));
  EXPECT_FALSE(e(1.001));
}

TEST(Provisorios, DatosIncompletosNoDanListaParcial) {
  const auto perfil = [](double, double) { return Json::object(); };
  const auto razones = [](const Json&, const std::string&, const Json&) { return Json::object(); };
  EXPECT_THROW(provisorios(perfil, "x", Json::array({{{"start_time", 0}}}), kSkill, razones), std::out_of_range);
  // A bound that is there as null is a malformed one, not a missing one.
  EXPECT_THROW(provisorios(perfil, "x", Json::array({{{"start_time", 0}, {"end_time", nullptr}}}), kSkill, razones),
               std::invalid_argument);
  EXPECT_THROW(provisorios(perfil, "x", Json::array({{{"start_time", nullptr}, {"end_time", 5}}}), kSkill, razones),
               std::invalid_argument);
  EXPECT_THROW(provisorios(perfil, "x", Json::array({{{"start_time", 0}, {"end_time", 5}}}), Json{{"max_clip_duration", 5.0}},
                           razones),
               std::out_of_range);
  // There are no scenes here, so the longest length is checked even when nothing is to be cut.
  EXPECT_THROW(provisorios(perfil, "x", Json::array(), Json{{"max_clip_duration", 0.0}, {"min_clip_duration", 2.0}}, razones),
               std::domain_error);
}

// Converting a double that does not fit an integer type is undefined in C++, so a bad count has to
// be stopped before the cast. Checking for finite values is not enough: 12 / 1e-300 is about
// 1.2e301, finite but beyond any integer type.
TEST(Provisorios, UnLimiteNoFinitoNoSeConvierteEnCuenta) {
  const auto perfil = [](double, double) { return Json::object(); };
  const auto razones = [](const Json&, const std::string&, const Json&) { return Json::object(); };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const Json escena = Json::array({{{"start_time", 0}, {"end_time", 12}}});
  for (double lmax : {nan, inf, -inf}) {
    EXPECT_THROW(provisorios(perfil, "x", escena, Json{{"max_clip_duration", lmax}, {"min_clip_duration", 2.0}}, razones),
                 std::domain_error)
        << lmax;
  }
  // NaN stays a number inside a Json value and only turns into null when dumped, hence
  // domain_error here and not the invalid_argument a null bound gives.
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{{0, inf}, {nan, 12}, {-inf, 12}, {0, nan}}) {
    EXPECT_THROW(provisorios(perfil, "x", Json::array({{{"start_time", a}, {"end_time", b}}}), kSkill, razones),
                 std::domain_error)
        << a << " " << b;
  }
  // A tiny longest length with a long scene is a count past any list.
  EXPECT_THROW(provisorios(perfil, "x", escena, Json{{"max_clip_duration", 1e-300}, {"min_clip_duration", 2.0}}, razones),
               std::domain_error);
}

}  // namespace
}  // namespace mesa
