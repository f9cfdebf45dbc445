// The pins the editing host has not received: against the last send of envios.json, whatever
// shape a damaged file takes.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "prueba/carpeta.h"
#include "rescates/rescates.h"

namespace {

using herramientas::Json;

class SinEnviar : public ::testing::Test {
 protected:
  prueba::Carpeta c_{"envios"};
  void SetUp() override {
    c_.escribir("rescates.json", R"([{"video_file": "/v/a.mp4", "start": 1, "end": 2},
                                    {"video_file": "/v/a.mp4", "start": 5, "end": 6, "estado": "fuera"},
                                    {"video_file": "/v/b.mp4", "start": 10.04, "end": 19.96, "estado": "dentro"},
                                    {"video_file": "/v/c.mp4", "start": 3, "end": 4.06, "estado": "dentro"}])");
  }
  // The files of the unsent triples.
  std::vector<std::string> de(const std::optional<std::set<std::string>>& videos = std::nullopt) {
    std::vector<std::string> r;
    for (const auto& t : rescates::sin_enviar(c_.ruta(), videos)) r.push_back(t[0].get<std::string>());
    return r;
  }
};

TEST_F(SinEnviar, UnEnvioIlegibleOVacioDejaTodoSinEnviar) {
  const std::vector<std::string> todos = {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"};
  EXPECT_EQ(de(), todos);  // never sent
  for (const std::string t : {"[]", "{}", "[1]", "[{\"run\": 1}]", "[{\"rescates\": 7}]", "", "[{\"rescates\": [", "\"x\"",
                              "[{\"rescates\": [[\"/v/a.mp4\", 1, 2]]}, {\"run\": 2}]"}) {
    c_.escribir("envios.json", t);
    EXPECT_EQ(de(), todos) << t;
  }
}

TEST_F(SinEnviar, SoloCuentaElUltimoEnvioYLaTolerancia) {
  // The last send carried a (moved by 0.04 s at the end) and c 0.06 s off; b only went earlier.
  c_.escribir("envios.json", R"([{"run": 1, "rescates": [["/v/b.mp4", 10, 20]]},
      {"run": 2, "ts": "2026-01-01T10:00:00", "rescates": [["/v/a.mp4", 1, 2.04], ["/v/c.mp4", 3, 4], "roto", ["/v/b.mp4", "10", 20],
       ["/v/b.mp4", 10, NaN]], "pedido": "00"}])");
  EXPECT_EQ(de(), (std::vector<std::string>{"/v/b.mp4", "/v/c.mp4"}));
  // The values travel as stored.
  EXPECT_EQ(rescates::sin_enviar(c_.ruta())[0], Json::parse(R"(["/v/b.mp4", 10.04, 19.96])"));
  // Only the project's videos; an empty set leaves nothing.
  EXPECT_EQ(de(std::set<std::string>{"/v/c.mp4", "/v/x.mp4"}), std::vector<std::string>{"/v/c.mp4"});
  EXPECT_EQ(de(std::set<std::string>{}), std::vector<std::string>{});
  // An unreadable pins file: nothing unsent.
  c_.escribir("rescates.json", "{");
  EXPECT_EQ(de(), std::vector<std::string>{});
}

TEST(Nuevos, CadaElementoSeComparaSolo) {
  const Json ahora = Json::parse(R"([["/v/a.mp4", 1, 2], ["/v/a.mp4", 1, 2], ["/v/A.mp4", 1, 2], ["/v/a.mp4", 1, 2.1]])");
  EXPECT_EQ(rescates::nuevos(ahora, Json::array()), ahora);
  EXPECT_EQ(rescates::nuevos(ahora, Json::parse(R"([["/v/a.mp4", 1.04, 1.96]])")),
            Json::parse(R"([["/v/A.mp4", 1, 2], ["/v/a.mp4", 1, 2.1]])"));
  EXPECT_EQ(rescates::nuevos(Json::array(), ahora), Json::array());
}

}  // namespace
