// Reading the candidates back: no file, defaults under the stored keys, a broken file.
#include "discursos/discursos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/archivos.h"
#include "prueba/carpeta.h"

namespace discursos {
namespace {

TEST(LeerCandidatos, DefectosYErrores) {
  const fs::path d = ::prueba::carpeta("discursos");
  EXPECT_EQ(leer_candidatos(d), std::nullopt);
  herramientas::escribir_texto(d / ARCHIVO, R"({"version": 1})");
  EXPECT_EQ(leer_candidatos(d), Json::array());
  herramientas::escribir_texto(d / ARCHIVO, R"({"candidates": [{"video_file": "/a", "x": 1},
    {"video_file": "/b", "grupo": "/a", "mic": "verde", "evidencia": ["aplauso"]}, {"x": 2}]})");
  const Json esperado = Json::parse(R"([{"grupo": "/a", "mic": "gris", "evidencia": [], "video_file": "/a", "x": 1},
    {"grupo": "/a", "mic": "verde", "evidencia": ["aplauso"], "video_file": "/b"},
    {"grupo": null, "mic": "gris", "evidencia": [], "x": 2}])");
  EXPECT_EQ(*leer_candidatos(d), esperado);
  herramientas::escribir_texto(d / ARCHIVO, "{");
  EXPECT_ANY_THROW(leer_candidatos(d));
  EXPECT_THROW(enriquecer(Json::array(), {}, {}, d, {}), std::runtime_error);
  fs::remove_all(d);
}

TEST(Tramo, EspacioUsadoYArchivoEntero) {
  const Json fa = Json::parse(R"({"/v/a.mp4": {"recording_start_time": 1000.0, "metadata": {"duration_seconds": 30.0}},
    "/v/b.mp4": {"metadata": {"duration_seconds": 0}}, "/v/c.mp4": {"recording_start_time": null}})");
  struct Caso {
    std::string clip;
    std::optional<std::pair<double, double>> usado;
    Json esperado;
  };
  const std::vector<Caso> casos = {
      {"/v/a.mp4", std::nullopt, Json::parse(R"({"video_file": "/v/a.mp4", "start": 0.0, "end": 30.0, "absolute_start": 1000.0})")},
      {"/v/a.mp4", std::make_pair(5.0, 40.0), Json::parse(R"({"video_file": "/v/a.mp4", "start": 5.0, "end": 30.0, "absolute_start": 1005.0})")},
      {"/v/b.mp4", std::make_pair(2.0, 9.5), Json::parse(R"({"video_file": "/v/b.mp4", "start": 2.0, "end": 9.5, "absolute_start": null})")},
      {"/v/c.mp4", std::nullopt, Json::parse(R"({"video_file": "/v/c.mp4", "start": 0.0, "end": 0.0, "absolute_start": null})")},
      {"/v/nada.mp4", std::nullopt, Json::parse(R"({"video_file": "/v/nada.mp4", "start": 0.0, "end": 0.0, "absolute_start": null})")},
  };
  for (const auto& c : casos) EXPECT_EQ(_tramo(c.clip, fa, c.usado), c.esperado) << c.clip;
  EXPECT_EQ(_tramo("/v/a.mp4", fa).dump(), casos[0].esperado.dump());  // key order
}

}  // namespace
}  // namespace discursos
