// The piece of a clip that enters the cut, made from footage rows: the used span or the whole
// file, the end capped at the file's length, the absolute start; and the length a row gives.
#include "filas/tramo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using herramientas::Json;
using Tramo = std::pair<double, double>;

// Each case compares the whole object `tramo` returns, so a missing, extra or changed key fails
// too. A path absent from the table must act like a row without length or start: 0.0 to 0.0, null
// start.
TEST(Tramo, EspacioUsadoYArchivoEntero) {
  const Json fa = Json::parse(R"({"/v/a.mp4": {"recording_start_time": 1000.0, "metadata": {"duration_seconds": 30.0}},
    "/v/b.mp4": {"metadata": {"duration_seconds": 0}}, "/v/c.mp4": {"recording_start_time": null}})");
  struct Caso {
    std::string clip;
    std::optional<std::pair<double, double>> usado;
    Json esperado;
  };
  // With a length of 30, the used span 5 to 40 ends at min(40, 30) = 30 and starts at 1000 + 5 =
  // 1005. A stored duration of 0 means unknown length, so the end 9.5 stays uncapped.
  const std::vector<Caso> casos = {
      {"/v/a.mp4", std::nullopt, Json::parse(R"({"video_file": "/v/a.mp4", "start": 0.0, "end": 30.0, "absolute_start": 1000.0})")},
      {"/v/a.mp4", std::make_pair(5.0, 40.0), Json::parse(R"({"video_file": "/v/a.mp4", "start": 5.0, "end": 30.0, "absolute_start": 1005.0})")},
      {"/v/b.mp4", std::make_pair(2.0, 9.5), Json::parse(R"({"video_file": "/v/b.mp4", "start": 2.0, "end": 9.5, "absolute_start": null})")},
      {"/v/c.mp4", std::nullopt, Json::parse(R"({"video_file": "/v/c.mp4", "start": 0.0, "end": 0.0, "absolute_start": null})")},
      {"/v/nada.mp4", std::nullopt, Json::parse(R"({"video_file": "/v/nada.mp4", "start": 0.0, "end": 0.0, "absolute_start": null})")},
  };
  for (const auto& c : casos) EXPECT_EQ(filas::tramo(c.clip, fa, c.usado), c.esperado) << c.clip;
  // The text also tells 30.0 from 30, which compare equal as numbers; this call leaves out the
  // span to cover its default.
  EXPECT_EQ(filas::tramo("/v/a.mp4", fa).dump(), casos[0].esperado.dump());  // key order
}

TEST(Tramo, RecorteYComienzoAbsoluto) {
  // `escenas.mp4` has no metadata, so its cap of 300 comes from the scene ends.
  const Json fa = Json::parse(R"({"/v/300.mp4": {"metadata": {"duration_seconds": 300.0}},
    "/v/escenas.mp4": {"scenes": [{"end_time": 200.0}, {"end_time": 300.0}]}, "/v/sin.mp4": {},
    "/v/reloj.mp4": {"recording_start_time": 5000.0}, "/v/cero.mp4": {"recording_start_time": 0}})");
  struct Caso {
    std::string vf;
    std::optional<Tramo> usado;
    double inicio, fin;
    // Json rather than double, so that one column holds both null and a number.
    Json absoluto;
  };
  // The span 250 to 320 is cut to 300 where a length is known and kept whole for `sin.mp4`. A
  // recording start of 0 is a real start, not a missing one: 0 + 12.5 = 12.5.
  const std::vector<Caso> casos = {
      {"/v/300.mp4", std::nullopt, 0.0, 300.0, nullptr},       {"/v/300.mp4", Tramo{12.5, 80.0}, 12.5, 80.0, nullptr},
      {"/v/300.mp4", Tramo{250.0, 320.0}, 250.0, 300.0, nullptr}, {"/v/escenas.mp4", Tramo{250.0, 320.0}, 250.0, 300.0, nullptr},
      {"/v/sin.mp4", Tramo{250.0, 320.0}, 250.0, 320.0, nullptr}, {"/v/reloj.mp4", Tramo{12.5, 80.0}, 12.5, 80.0, 5012.5},
      {"/v/cero.mp4", Tramo{12.5, 80.0}, 12.5, 80.0, 12.5},
  };
  for (const auto& c : casos) {
    const Json t = filas::tramo(c.vf, fa, c.usado);
    EXPECT_EQ(t["start"], c.inicio) << c.vf;
    EXPECT_EQ(t["end"], c.fin) << c.vf;
    EXPECT_EQ(t["absolute_start"], c.absoluto) << c.vf;
  }
  // An array is refused before any lookup; a null table would pass as one without rows.
  EXPECT_ANY_THROW(filas::tramo("/v/300.mp4", Json::array()));
}

TEST(Duracion, MetadatosEscenasYNada) {
  struct Caso {
    const char* fila;
    double esperado;
  };
  // Metadata wins over scenes (125.4, not 900) unless it is 0. Then the largest end counts,
  // whatever the order: 47.5, though 30.0 comes last. A scene without an end adds 0.
  const std::vector<Caso> casos = {
      {R"({"metadata": {"duration_seconds": 125.4}, "scenes": [{"end_time": 900.0}]})", 125.4},
      {R"({"metadata": {"duration_seconds": 0}, "scenes": [{"end_time": 10.0}, {"end_time": 47.5}, {"end_time": 30.0}]})", 47.5},
      {R"({"scenes": [{"end_time": 10.0}, {"start_time": 3.0}, {"end_time": 47.5}]})", 47.5},
      {R"({})", 0.0},
      {R"(null)", 0.0},
  };
  for (const auto& c : casos) EXPECT_EQ(filas::duracion(Json::parse(c.fila)), c.esperado) << c.fila;
  // Scenes of the wrong shape must throw, while absent ones give 0.
  EXPECT_ANY_THROW(filas::duracion(Json::parse(R"({"scenes": 3})")));
  EXPECT_ANY_THROW(filas::duracion(Json::parse(R"({"scenes": [3]})")));
}

}  // namespace
