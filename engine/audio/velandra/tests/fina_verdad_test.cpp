// Known truth for the fine sync of a recorder file: two cameras on true clocks and a recorder
// that runs 60 ppm fast, all made by sox from one speech track over room noise of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analizadas.h"
#include "fixturas.h"
#include "prueba/carpeta.h"
#include "plataforma/subproceso.h"
#include "velandra/fina.h"
#include "velandra/fina_vecinos.h"
#include "velandra/procesar.h"

namespace velandra {
namespace {

using herramientas::Json;

constexpr double kSegundos = 240.0;
constexpr double kDeriva = 60e-6;        // the recorder's content at t plays at t × (1 + kDeriva)
constexpr double kRetrasoGrabadora = 1.5;  // source second 0 at recorder second 1.5
constexpr long long kT0 = 1714557600;     // day time of camera A's first frame (source second 0)
constexpr double kA0 = static_cast<double>(kT0);

void sox_recorte(const std::filesystem::path& desde, const std::filesystem::path& a, double ini, double dur) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar({"sox", desde.string(), a.string(), "trim", std::to_string(ini), std::to_string(dur)}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
}

TEST(FinaVerdad, DosCamarasYUnaGrabadoraQueDeriva) {
  prueba::Pista cam_a;
  cam_a.segundos = kSegundos;
  cam_a.ruido = 1;
  prueba::Pista cam_b = cam_a;
  cam_b.retraso_muestras = 48000;  // camera B started 1 s before camera A
  prueba::Pista gra;
  gra.segundos = kSegundos;
  gra.retraso_muestras = static_cast<long long>(kRetrasoGrabadora * 48000);
  gra.velocidad = 1.0 / (1.0 + kDeriva);
  gra.ganancia_db = -6.0;
  gra.ruido = 2;

  ::prueba::Carpeta d;
  std::filesystem::create_directories(d / "a");
  std::filesystem::create_directories(d / "b");
  std::string a1 = (d / "a" / "A001.wav").string(), a2 = (d / "a" / "A002.wav").string();
  std::string b1 = (d / "b" / "B001.wav").string();
  sox_recorte(prueba::pista(cam_a), a1, 0.0, 110.0);
  sox_recorte(prueba::pista(cam_a), a2, 120.0, 120.0);
  std::filesystem::copy_file(prueba::pista(cam_b), b1);
  const std::string grabadora = (d / "g" / "ZOOM0001.WAV").string();
  const std::string gemelo = (d / "g" / "ZOOM0001_D.WAV").string();
  std::filesystem::create_directories(d / "g");
  std::filesystem::copy_file(prueba::pista(gra), grabadora);
  // The backup track: 23 dB lower and 12.3 ms behind.
  prueba::Pista gem = gra;
  gem.retraso_muestras += 590;
  gem.ganancia_db = -29.0;
  std::filesystem::copy_file(prueba::pista(gem), gemelo);
  constexpr double kRetrasoGemelo = 590.0 / 48000.0;

  // The camera clips as the footage analyser reads them.
  const Json footage = prueba::filas_de_analisis(
      d.ruta(), {{"A", "A001.MOV", a1, kT0}, {"A", "A002.MOV", a2, kT0 + 120}, {"B", "B001.MOV", b1, kT0 - 1}});
  a1 = (d / "A" / "A001.MOV").string();
  a2 = (d / "A" / "A002.MOV").string();
  b1 = (d / "B" / "B001.MOV").string();
  ASSERT_EQ(footage.size(), 3u);
  // The line model puts the recorder's second 0 where camera A's second 0 lands minus 1.5 s.
  const double epoch_verdad = kA0 - kRetrasoGrabadora;
  Json fichas = {{grabadora,
                  {{"clase", "voz"},
                   {"duracion_s", kSegundos * (1 + kDeriva) + kRetrasoGrabadora},
                   {"anclaje", {{"estado", "anclado"}, {"epoch", epoch_verdad + 0.8}}}}},
                 {gemelo, {{"clase", "voz"}, {"duracion_s", kSegundos * (1 + kDeriva) + kRetrasoGrabadora}, {"duplicado_de", grabadora}}}};

  const Json r = _cerrar_sincronia(vecinos_reales(), fichas, footage, std::nullopt, nullptr, true);
  ASSERT_TRUE(r[grabadora].contains("sincronia")) << r.dump();
  const Json& s = r[grabadora]["sincronia"];
  ASSERT_EQ(s["estado"], "fino") << s.dump(1);
  EXPECT_EQ(s["camaras"], Json::array({"B001", "A002"}));
  EXPECT_LT(s["desacuerdo_s"].get<double>(), CUADRO_S);
  EXPECT_FALSE(s.contains("saltos"));
  for (const char* cam : {"B001", "A002"}) {
    EXPECT_EQ(s["detalle"][cam]["estado"], "fino") << cam;
    EXPECT_NEAR(s["detalle"][cam]["deriva_ppm"].get<double>(), kDeriva * 1e6, 2.0) << cam;
  }
  // Where each clip's second 0 plays in the recorder, the recorder's drift included.
  const Json verdad = {{a1, kRetrasoGrabadora},
                       {a2, kRetrasoGrabadora + 120.0 * (1 + kDeriva)},
                       {b1, kRetrasoGrabadora - 1.0 * (1 + kDeriva)}};
  ASSERT_EQ(s["por_clip"].size(), 3u) << s["por_clip"].dump();
  for (const auto& [clip, pos] : verdad.items()) {
    const Json& e = s["por_clip"][clip];
    EXPECT_EQ(e["ok"], true) << clip << e.dump();
    if (clip != a1) {
      // Placed by its camera's line.
      EXPECT_NEAR(e["pos_s"].get<double>(), pos.get<double>(), 1e-3) << clip << " " << e.dump();
    } else {
      // Measured on its own: its windows' median delay, which holds at the clip's middle (the
      // clip measurement gives no drift of its own over 110 s).
      const double medio = 55.0;
      const double deriva = e.contains("deriva_ppm") ? e["deriva_ppm"].get<double>() * 1e-6 : 0.0;
      EXPECT_NEAR(e["pos_s"].get<double>() + medio * (1 + deriva), pos.get<double>() + medio * (1 + kDeriva), 1e-3)
          << clip << " " << e.dump();
    }
  }
  EXPECT_EQ(std::string(s.items().begin().key()), "estado");
  EXPECT_EQ(std::prev(s.end()).key(), "por_clip");

  // The twin ends with the same state, shifted by its delay.
  const Json& t = r[gemelo]["sincronia"];
  EXPECT_EQ(t["estado"], "fino") << r[gemelo].dump(1);
  EXPECT_NEAR(t["epoch"].get<double>(), s["epoch"].get<double>() - kRetrasoGemelo, 1e-4);
  for (const auto& [clip, e] : s["por_clip"].items())
    EXPECT_NEAR(t["por_clip"][clip]["pos_s"].get<double>(), e["pos_s"].get<double>() + kRetrasoGemelo, 1e-4) << clip;
}

}  // namespace
}  // namespace velandra
