// The speech candidates' previews made by the system's ffmpeg: the thumbnail of each file is the
// frame at its centre on a camcorder's MPEG-TS as on MP4.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "carpeta.h"
#include "herramientas/herramientas.h"
#include "media/numerado.h"
#include "tramonte/sonda.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using tramonte_prueba::leer;

// Numbered clips (times from past 1.4 s in MPEG-TS; a key frame every half second, or every 250
// frames), each copied under its own name once for every centre, with one transcribed stretch
// around that centre: the file's thumbnail shows the frame at the centre, the first at or after it.
TEST(Previas, LaMiniaturaDeCadaArchivoEsElCuadroDeSuCentro) {
  const auto fuentes = medios_prueba::numerados_mp4_y_mts();
  // (stretch, its centre to the hundredth)
  const std::vector<std::pair<std::pair<double, double>, double>> tramos = {
      {{0.1, 0.3}, 0.2}, {{6.0, 8.04}, 7.02}, {{20.0, 22.14}, 21.07}};
  Carpeta d;
  Json clips = Json::array(), trs = Json::object();
  std::map<std::string, std::pair<std::vector<double>, double>> esperado;  // file -> (frame times, centre)
  for (std::size_t c = 0; c < fuentes.size(); ++c) {
    const auto instantes = medios_prueba::instantes(fuentes[c]);
    for (std::size_t k = 0; k < tramos.size(); ++k) {
      const fs::path f = d / ("clip" + std::to_string(c) + "-" + std::to_string(k) + fuentes[c].extension().string());
      fs::copy_file(fuentes[c], f);
      const auto [a, b] = tramos[k].first;
      clips.push_back({{"video_file", f.string()}, {"is_speech", true}, {"in_point", a}, {"out_point", b},
                       {"estimated_duration", b - a}, {"video_rotation", 0}});
      trs[f.string()] = {{"segments", Json::array({{{"start", a}, {"end", b}, {"text", "palabras"}}})}, {"language", "es"}};
      esperado[f.string()] = {instantes, tramos[k].second};
    }
  }
  const EnriquecerDiscursos igual = [](const Json& c, const Json&, const Json&, const fs::path&, const Json&) { return c; };
  testing::internal::CaptureStdout();
  const Json doc = _write_speech_candidates(EstadoCorrida{}, clips, trs, d.ruta(), Json::object(), igual);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(doc["candidates"].size(), esperado.size());
  for (const Json& r : doc["candidates"]) {
    const std::string vf = r["video_file"];
    SCOPED_TRACE(fs::path(vf).filename().string());
    ASSERT_TRUE(r["thumbnail"].is_string()) << r.dump();
    const auto& [instantes, centro] = esperado.at(vf);
    const double desvio = medios_prueba::desvio(instantes, leer(r["thumbnail"].get<std::string>()), centro);
    EXPECT_GE(desvio, -1e-4);
    EXPECT_LE(desvio, 1001.0 / 30000.0 + 1e-4);
  }
}

}  // namespace
}  // namespace tramonte
