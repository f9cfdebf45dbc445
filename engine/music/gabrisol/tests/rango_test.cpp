// The link score without a text model: its parts, the taste weight by likes, ties on the rounded
// score.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "config/tablas.h"
#include "gabrisol/gabrisol.h"
#include "herramientas/numerico.h"
#include "olmedrin/olmedrin.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "yarmelo/yarmelo.h"

namespace {

namespace fs = std::filesystem;
using gabrisol::Json;

gabrisol::Entrada candidata(const std::string& id, const std::string& origen, double dur = 200, long long vistas = 1000,
                            const std::string& title = "") {
  auto c = std::make_shared<gabrisol::Candidata>();
  c->e = {{"id", id}, {"title", title.empty() ? "Song " + id : title}, {"uploader", "Canal"}, {"channel", "Canal"},
          {"url", "u/" + id}, {"duration", dur}, {"view_count", vistas}, {"query", "q"}, {"origin", origen}};
  c->_emb = std::vector<double>{1.0, 0.0};  // no brief vector here: still neutral
  c->_nm = "x";
  return c;
}

// The taste profile this process reads has its path fixed at its first use: it is put under a data
// folder of this process's own first, so runs of these tests side by side never share a profile.
const fs::path& perfil_del_proceso() {
  static const prueba::Carpeta datos;
  static const fs::path perfil = [] {
    ::setenv("XDG_DATA_HOME", datos.ruta().c_str(), 1);
    return fs::path(config::TASTE().at("path").get<std::string>());
  }();
  return perfil;
}

// Each ranking here starts from no profile and leaves the one it found.
class Rango : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::rename(perfil_, aparte_, ec);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(perfil_, ec);
    fs::rename(aparte_, perfil_, ec);
  }
  const fs::path perfil_ = perfil_del_proceso();
  const fs::path aparte_ = perfil_.string() + ".aparte";
};

TEST_F(Rango, PartesYOrden) {
  prueba::Carpeta datos;
  prueba::Entorno xdg("XDG_DATA_HOME", datos.ruta().string());
  const gabrisol::Pool kept = {candidata("s", "search"), candidata("m", "mix"), candidata("r", "reference")};
  const Json links = gabrisol::_rank(kept, Json::object(), {{"m", 1.0}}, std::nullopt);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0]["id"], "r");
  EXPECT_EQ(links[1]["id"], "m");
  const double meta = yarmelo::metadata_score(kept[0]->e, 90, 480, "any");
  const Json& m = links[1];
  EXPECT_EQ(m["score_parts"].dump(),
            Json({{"brief_sim", 0.5}, {"metadata", herramientas::redondear(meta, 3)}, {"theme", 0.5}, {"origin", 0.7},
                  {"taste", 1.0}})
                .dump());
  EXPECT_DOUBLE_EQ(m["score"].get<double>(),
                   herramientas::redondear(0.35 * 0.5 + 0.2 * meta + 0.15 * 0.5 + 0.2 * 0.7 + 0.1 * 1.0, 3));
  std::vector<std::string> claves;
  for (const auto& [k, v] : m.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "title", "channel", "duration", "view_count", "url", "origin", "score",
                                              "score_parts"}));
  EXPECT_TRUE(gabrisol::_rank({}, Json::object(), Json::object(), std::nullopt).empty());
}

TEST_F(Rango, PesoDelGustoConCincoLikes) {
  prueba::Carpeta datos;
  prueba::Entorno xdg("XDG_DATA_HOME", datos.ruta().string());
  const Json brief = {{"event_type", "boda"}};
  const gabrisol::Pool kept = {candidata("a", "search")};
  const Json taste = {{"a", 1.0}};
  std::vector<double> scores;
  for (int likes = 0; likes < 5; ++likes) {
    Json e = Json::array({{{"id", "l" + std::to_string(likes)}, {"title", "T"}, {"channel", "C"}}});
    olmedrin::record_events("liked", e, brief);
    scores.push_back(gabrisol::_rank(kept, brief, taste, std::nullopt)[0]["score"].get<double>());
  }
  EXPECT_EQ(scores[0], scores[3]);                        // 1 and 4 likes: 0.1
  EXPECT_NEAR(scores[4] - scores[3], 0.1, 1e-9);          // 5 likes: 0.2
}

TEST_F(Rango, EmpateEnLaPuntuacionRedondeadaGuardaElOrden) {
  prueba::Carpeta datos;
  prueba::Entorno xdg("XDG_DATA_HOME", datos.ruta().string());
  const gabrisol::Pool kept = {candidata("b", "search"), candidata("a", "search")};
  // Taste parts 0.5001 and 0.5004 differ by 0.00003 in the total: the same rounded score.
  const Json links = gabrisol::_rank(kept, Json::object(), {{"b", 0.5001}, {"a", 0.5004}}, std::nullopt);
  EXPECT_EQ(links[0]["score"], links[1]["score"]);
  EXPECT_EQ(links[0]["id"], "b");
}

}  // namespace
