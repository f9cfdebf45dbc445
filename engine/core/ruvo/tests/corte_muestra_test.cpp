// The whole road on the generated sample event: create, analyse, build the cut twice (one and
// eight workers, on two copies of the analysed project) and read the timeline document back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "proyecto_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

TEST(CorteDeMuestra, AnalizaArmaYEscribeLaSecuenciaIgualConUnoYOchoTrabajadores) {
  Carpeta tmp;
  const fs::path p1 = tmp / "uno";
  auto c = prueba_motor::proyecto_de_muestra(tmp.ruta(), "uno");
  ASSERT_EQ(c.codigo, 0);
  // Every clip's people come with the analysis, from the views its read left.
  EXPECT_EQ(c.error.find("sin detector de personas de fondo"), std::string::npos);
  EXPECT_NE(c.error.find("  [Personas] 5 curva(s) con personas desde la vista de 640 px ("), std::string::npos) << c.error;
  const fs::path p8 = tmp / "ocho";
  fs::copy(p1, p8, fs::copy_options::recursive);

  for (const auto& [p, n] : {std::pair{p1, "1"}, std::pair{p8, "8"}}) {
    c = prueba_motor::correr({"armar", "--proyecto", p.string()}, {{"RUVO_WORKERS", n}});
    ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
    ASSERT_EQ(c.resultado()["xml"], (p / "timeline.xml").string());
  }
  EXPECT_EQ(prueba_motor::plan_sin_fecha(p1), prueba_motor::plan_sin_fecha(p8));

  const Json plan = herramientas::cargar(prueba_motor::leer(p1 / "edit_plan.json"));
  ASSERT_TRUE(plan["timeline"].is_array());
  EXPECT_FALSE(plan["timeline"].empty());
  for (const auto& d : plan["discard_log"]) EXPECT_FALSE(d.value("reason", std::string()).empty()) << d.dump();

  // Nothing lost: every scene stretch of half a second or more is in the cut, a discard or the
  // takes without coverage.
  const Json fa = herramientas::cargar(prueba_motor::leer(p1 / "footage_analysis.json"));
  for (const auto& [video, fila] : fa.items()) {
    if (!fila.contains("scenes")) continue;
    for (const auto& e : fila["scenes"]) {
      const double a = e["start_time"].get<double>(), b = e["end_time"].get<double>();
      if (b - a < 0.5) continue;
      // The stretches of the file the three lists account for, then what of [a, b] they leave.
      std::vector<std::pair<double, double>> tramos;
      for (const char* lista : {"timeline", "discard_log", "sin_cobertura"})
        for (const auto& x : plan[lista]) {
          if (x.value("video_file", std::string()) != video) continue;
          if (x.contains("start") && x.contains("end") && x["start"].is_number() && x["end"].is_number())
            tramos.emplace_back(x["start"].get<double>(), x["end"].get<double>());
          else
            tramos.emplace_back(a, b);  // the whole take
        }
      std::sort(tramos.begin(), tramos.end());
      double hasta = a, hueco = 0.0;
      for (const auto& [i, f] : tramos) {
        if (i > hasta) hueco = std::max(hueco, std::min(i, b) - hasta);
        hasta = std::max(hasta, f);
      }
      hueco = std::max(hueco, b - hasta);
      EXPECT_LT(hueco, 0.5) << video << " " << a << "–" << b;
    }
  }

  xml_prueba::Documento d(p1 / "timeline.xml");
  EXPECT_EQ(xml_prueba::fallas_esquema(d, fs::path(RUVO_SOURCE_DIR) / "engine/export/lurdeco/tests/datos/xmeml.rng"),
            std::vector<std::string>{});
  EXPECT_EQ(xml_prueba::fallas_ids(d), std::vector<std::string>{});
}

}  // namespace
