// Angle groups through the plan builder's own grouping and chain map, as the builder hands them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discursos/discursos.h"
#include "pelbrano/pelbrano.h"
#include "tramonte/apilado.h"
#include "velandra/resultados.h"
#include "prueba/carpeta.h"

namespace discursos {
namespace {

class Grupos : public ::testing::Test {
 protected:
  void SetUp() override { pelbrano::GRUPO() = Json::object(); }
  void TearDown() override { pelbrano::GRUPO() = Json::object(); }
  // The builder's grouping and its run's chain map, as the builder hands them.
  const Servicios servicios_{[](const std::vector<Json*>& c) { return tramonte::agrupar_discursos(c); },
                             [] { return pelbrano::GRUPO(); }};
};

Json fila(double inicio, double dur, const char* camara) {
  Json f = {{"recording_start_time", inicio}, {"metadata", {{"duration_seconds", dur}}}};
  if (camara) f["camera_id"] = camara;
  return f;
}

TEST_F(Grupos, Casos) {
  struct Caso {
    std::string nombre;
    Json fa;
    std::vector<std::string> archivos;
    Json esperado;
  };
  const std::vector<Caso> casos = {
      {"5.0 s de solape", {{"/A", fila(1000.0, 100.0, "a")}, {"/B", fila(1095.0, 100.0, "b")}}, {"/A", "/B"},
       {{"/A", "/A"}, {"/B", "/A"}}},
      {"4.9 s de solape", {{"/A", fila(1000.0, 100.0, "a")}, {"/B", fila(1095.1, 100.0, "b")}}, {"/A", "/B"},
       {{"/A", "/A"}, {"/B", "/B"}}},
      {"el de 600 s guía", {{"/A", fila(1000.0, 600.0, "a")}, {"/B", fila(1100.0, 300.0, "b")}}, {"/B", "/A"},
       {{"/B", "/A"}, {"/A", "/A"}}},
      {"se tocan", {{"/X1", fila(1000.0, 100.0, "x")}, {"/X2", fila(1100.0, 100.0, "x")}, {"/Y", fila(990.0, 220.0, "y")}},
       {"/X1", "/X2", "/Y"}, {{"/X1", "/Y"}, {"/X2", "/Y"}, {"/Y", "/Y"}}},
      {"se solapan", {{"/X1", fila(1000.0, 100.0, "x")}, {"/X2", fila(1050.0, 100.0, "x")}, {"/Y", fila(990.0, 220.0, "y")}},
       {"/X1", "/X2", "/Y"}, {{"/X1", "/Y"}, {"/X2", "/X2"}, {"/Y", "/Y"}}},
      {"sin camera_id", {{"/A", fila(1000.0, 100.0, nullptr)}, {"/B", fila(1010.0, 100.0, nullptr)}}, {"/A", "/B"},
       {{"/A", "/A"}, {"/B", "/A"}}},
      {"sin comienzo", {{"/A", fila(0.0, 100.0, "a")}, {"/B", fila(0.0, 100.0, "b")}}, {"/A", "/B", "/A"},
       {{"/A", "/A"}, {"/B", "/B"}}},
      {"sin análisis", Json::object(), {"/A", "/B"}, {{"/A", "/A"}, {"/B", "/B"}}},
  };
  for (const auto& c : casos) {
    const Json r = _grupos(c.archivos, c.fa, servicios_);
    EXPECT_EQ(r, c.esperado) << c.nombre;
    EXPECT_EQ(r.dump(), c.esperado.dump()) << c.nombre;  // the order of `archivos`
  }
  EXPECT_ANY_THROW(_grupos({"/A"}, Json::array(), servicios_));
  // Without the builder's grouping every file is its own group.
  const Json fa = {{"/A", fila(1000.0, 100.0, "a")}, {"/B", fila(1095.0, 100.0, "b")}};
  EXPECT_EQ(_grupos({"/A", "/B"}, fa), (Json{{"/A", "/A"}, {"/B", "/B"}}));
}

TEST_F(Grupos, Cadenas) {
  // A1 and A2 chained on camera a; B of camera b overlaps A2 only.
  const Json fa = {{"/A1", fila(1000.0, 100.0, "a")}, {"/A2", fila(1100.0, 100.0, "a")}, {"/B", fila(1120.0, 90.0, "b")}};
  EXPECT_EQ(_grupos({"/A2", "/B"}, fa, servicios_), (Json{{"/A2", "/A2"}, {"/B", "/A2"}}));
  pelbrano::GRUPO() = {{"/A1", "/A1"}, {"/A2", "/A1"}};
  // A1 is not a candidate: A2 takes A1's own path, and B stays with its group's lead.
  EXPECT_EQ(_grupos({"/A2", "/B"}, fa, servicios_), (Json{{"/A2", "/A1"}, {"/B", "/A2"}}));
  EXPECT_EQ(_grupos({"/A1", "/A2"}, fa, servicios_), (Json{{"/A1", "/A1"}, {"/A2", "/A1"}}));
  // Without the chain map the chain is not followed.
  const Servicios sin_cadenas{servicios_.agrupar, {}};
  EXPECT_EQ(_grupos({"/A2", "/B"}, fa, sin_cadenas), (Json{{"/A2", "/A2"}, {"/B", "/A2"}}));
}

TEST_F(Grupos, EnriquecerComparteElGrupo) {
  ::prueba::Carpeta d;
  const Json fa = {{"/cam/A1.MP4", fila(1000.0, 100.0, "A")}, {"/cam/B1.MP4", fila(1090.0, 100.0, "B")}};
  velandra::guardar_velandra(
      d.ruta(), {{"/rec/1.WAV",
                  {{"clase", "voz"},
                   {"duracion_s", 600.0},
                   {"nivel_db", -20.0},
                   {"audio_corregido", "/datos/velandra/corr.wav"},
                   {"anclaje", {{"estado", "anclado"}, {"epoch", 990.0}}},
                   {"sincronia",
                    {{"estado", "fino"}, {"epoch", 990.0}, {"camaras", {"A1"}}, {"saltos", Json::array()}}}}}});
  const Json r = enriquecer(Json::parse(R"([{"video_file": "/cam/A1.MP4"}, {"video_file": "/cam/B1.MP4"}])"), fa,
                            Json::object(), d.ruta(), nullptr, servicios_);
  EXPECT_EQ(r[0]["grupo"], "/cam/A1.MP4");
  EXPECT_EQ(r[1]["grupo"], "/cam/A1.MP4");
  // A alone is covered; the group is not, since B is only estimated.
  EXPECT_EQ(r[0]["velandrapio"], "verde");
  EXPECT_EQ(r[0]["mic"], "ambar");
  EXPECT_EQ(r[1]["mic"], "ambar");
}

}  // namespace
}  // namespace discursos
