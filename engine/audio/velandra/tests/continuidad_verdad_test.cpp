// Known truth across a file cut: one take of a recorder running 60 ppm fast, split by the device
// into a 600 s file and its continuation, and a camera clip recorded across the cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "analizadas.h"
#include "fixturas.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/continuidad.h"
#include "velandra/fina.h"
#include "velandra/fina_vecinos.h"

namespace velandra {
namespace {

using herramientas::Json;

constexpr double kDeriva = 60e-6;
constexpr double kRetraso = 1.5;  // source second 0 at second 1.5 of the take
constexpr long long kT0 = 1714557600;  // day time of source second 0
constexpr double kD0 = static_cast<double>(kT0);

void sox(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sox"};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar(argv, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
}

void fecha(const std::string& ruta, long long segundos) {
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(segundos);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), ts, 0), 0);
}

TEST(ContinuidadVerdad, ElClipQueCruzaElCortePasaMedidoConLaDeriva) {
  prueba::Pista toma;
  toma.segundos = 660.0;
  toma.retraso_muestras = static_cast<long long>(kRetraso * 48000);
  toma.velocidad = 1.0 / (1.0 + kDeriva);
  toma.ganancia_db = -6.0;
  toma.ruido = 2;
  prueba::Pista cam_a;
  cam_a.segundos = 660.0;
  cam_a.ruido = 1;
  prueba::Pista cam_b = cam_a;
  cam_b.ganancia_db = -1.0;  // another camera: its own room noise

  ::prueba::Carpeta d;
  std::filesystem::create_directories(d / "g");
  const std::string a = (d / "g" / "ZOOM0001.WAV").string(), b = (d / "g" / "ZOOM0002.WAV").string();
  std::string c1 = (d / "A001.wav").string(), c2 = (d / "B001.wav").string();
  const std::string t = prueba::pista(toma).string();
  sox({t, a, "trim", "0", "600"});
  sox({t, b, "trim", "600"});
  sox({prueba::pista(cam_a).string(), c1, "trim", "0", "480"});
  sox({prueba::pista(cam_b).string(), c2, "trim", "490", "150"});
  fecha(a, 1761236102);
  fecha(b, 1761236102 + 600);

  // The camera clips as the footage analyser reads them.
  const Json footage =
      prueba::filas_de_analisis(d.ruta(), {{"A", "A001.MOV", c1, kT0}, {"B", "B001.MOV", c2, kT0 + 490}});
  c1 = (d / "A" / "A001.MOV").string();
  c2 = (d / "B" / "B001.MOV").string();
  ASSERT_EQ(footage.size(), 2u);
  Json fichas = {{a, {{"clase", "voz"}, {"duracion_s", 600.0},
                      {"anclaje", {{"estado", "anclado"}, {"epoch", kD0 - kRetraso + 0.3}}}}},
                 {b, {{"clase", "voz"}, {"duracion_s", 661.5 - 600.0}}}};
  const Json sinc = sincronizar_todos(vecinos_reales(), fichas, footage);
  for (const auto& [ruta, s] : sinc.items()) fichas[ruta]["sincronia"] = s;
  ASSERT_EQ(fichas[a]["sincronia"]["estado"], "fino") << fichas[a]["sincronia"].dump(1);
  ASSERT_EQ(fichas[a]["sincronia"]["por_clip"][c2]["ok"], true);

  encadenar(vecinos_reales(), fichas, footage);

  // The continuation has no camera of its own: it stays unplaced, but the clip passes to it.
  EXPECT_FALSE(fichas[b].contains("anclaje"));
  const Json& s = fichas[b]["sincronia"];
  ASSERT_TRUE(s["por_clip"].contains(c2)) << fichas[b].dump(1);
  const Json& e = s["por_clip"][c2];
  EXPECT_EQ(e["ok"], true);
  EXPECT_EQ(e["motivo"], "continuidad con ZOOM0001.WAV, medida");
  EXPECT_NEAR(s["deriva_heredada_ppm"].get<double>(), kDeriva * 1e6, 2.0);
  // Its windows cover clip seconds 108.5 … 150; the position holds at the middle of that stretch.
  const double medio = 129.0;
  const double verdad = kRetraso + 490.0 * (1 + kDeriva) - 600.0;
  const double deriva = e.contains("deriva_ppm") ? e["deriva_ppm"].get<double>() * 1e-6 : 0.0;
  EXPECT_NEAR(e["pos_s"].get<double>() + medio * (1 + deriva), verdad + medio * (1 + kDeriva), 1e-3) << e.dump();
}

}  // namespace
}  // namespace velandra
