// Reading the candidates back: no file, defaults under the stored keys, a broken file.
#include "discursos/discursos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "herramientas/archivos.h"

namespace discursos {
namespace {

TEST(LeerCandidatos, DefectosYErrores) {
  char p[] = "/tmp/discursos_XXXXXX";
  const fs::path d = ::mkdtemp(p);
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

}  // namespace
}  // namespace discursos
