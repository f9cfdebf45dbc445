// Loose-file lists: relative files made full paths under their folder, everything else kept.
#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "ruvo/sueltos.h"

namespace {

using herramientas::Json;
using ruvo::_completas;
using ruvo::_solo;

// Each case is compared as a whole list, so order and untouched items count too. Joining does not
// resolve parent steps: "./a.mp4" under "rel/cam" loses its dot, while "../x/b.mp4" stays as
// "rel/cam/../x/b.mp4". Items that are not strings, such as 3 and null, keep their place, and a
// bare string given instead of a list comes back unchanged.
TEST(Sueltos, CompletasUneLoRelativoYDejaLoDemas) {
  struct Caso {
    std::optional<std::string> carpeta;
    Json archivos;
    Json esperado;
  };
  const std::vector<Caso> casos = {
      {"/ev/cam", Json::parse(R"(["a.mp4", "sub/b.mp4", "/otro/c.mp4"])"),
       Json::parse(R"(["/ev/cam/a.mp4", "/ev/cam/sub/b.mp4", "/otro/c.mp4"])")},
      {"/ev/cam/", Json::parse(R"(["a.mp4"])"), Json::parse(R"(["/ev/cam/a.mp4"])")},
      {"rel/cam", Json::parse(R"(["./a.mp4", "../x/b.mp4"])"), Json::parse(R"(["rel/cam/a.mp4", "rel/cam/../x/b.mp4"])")},
      {"/ev/cam", Json::parse(R"([3, null, "a.mp4"])"), Json::parse(R"([3, null, "/ev/cam/a.mp4"])")},
      {std::nullopt, Json::parse(R"(["a.mp4"])"), Json::parse(R"(["a.mp4"])")},
      {"", Json::parse(R"(["a.mp4"])"), Json::parse(R"(["a.mp4"])")},
      {"/ev/cam", "a.mp4", "a.mp4"},
      {"/ev/cam", Json::array(), Json::array()},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(_completas(c.carpeta, c.archivos), c.esperado) << c.archivos.dump() << " en " << c.carpeta.value_or("-");
  }
}

// The folders are given as z, a, m on purpose: a map that sorted its keys would return a, m, z and
// fail here. A folder with no files keeps its key and its empty list.
TEST(Sueltos, SoloGuardaLasClavesYSuOrden) {
  const Json r = _solo(R"({"/z/cam": ["a.mp4"], "/a/cam": [], "/m/cam": ["/abs.mp4", "d/e.mov"]})");
  ASSERT_TRUE(r.is_object());
  std::vector<std::string> claves;
  for (const auto& [k, _] : r.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"/z/cam", "/a/cam", "/m/cam"}));
  EXPECT_EQ(r["/z/cam"], Json::parse(R"(["/z/cam/a.mp4"])"));
  EXPECT_EQ(r["/a/cam"], Json::array());
  EXPECT_EQ(r["/m/cam"], Json::parse(R"(["/abs.mp4", "/m/cam/d/e.mov"])"));
}

TEST(Sueltos, SoloVacioEsMapaVacioYLoQueNoEsObjetoVuelveTalCual) {
  EXPECT_EQ(_solo(std::nullopt), Json::object());
  EXPECT_EQ(_solo(""), Json::object());
  // JSON of another shape is passed through rather than rejected here; the shape check belongs to
  // comprobar_sueltos, which throws on a null or a list at the root.
  EXPECT_EQ(_solo("[\"a\"]"), Json::parse("[\"a\"]"));
  EXPECT_EQ(_solo("null"), Json(nullptr));
  EXPECT_THROW(_solo("{no es json"), herramientas::ErrorJson);
}

TEST(Sueltos, ComprobarRechazaLoQueNoEsMapaDeListasDeRutas) {
  EXPECT_NO_THROW(ruvo::comprobar_sueltos(Json::parse(R"({"/c": ["/c/a"], "/d": []})"), "--solo"));
  // The bad values fail at different depths: the root is no map, a folder holds a string instead
  // of a list, or a list holds something that is no path.
  for (const char* malo : {"[]", "null", "3", R"({"/c": "a.mp4"})", R"({"/c": [1]})", R"({"/c": [""]})"}) {
    EXPECT_THROW(ruvo::comprobar_sueltos(Json::parse(malo), "--solo"), std::invalid_argument) << malo;
  }
}

}  // namespace
