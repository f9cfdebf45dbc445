// The fine sync and the approximate recordings on rows the footage analyser wrote: two cameras,
// one of them three hours off, and a recorder that hears both. Camera ids are where the analysis
// puts them, so the sync sees two cameras and moves the late one by its anchoring's correction.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analizadas.h"
#include "fixturas.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/fina.h"
#include "velandra/fina_vecinos.h"
#include "velandra/usables.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

constexpr double kSegundos = 330.0;
constexpr double kRetraso = 1.5;           // source second 0 at recorder second 1.5
constexpr long long kT0 = 1714557600;      // day time of source second 0 (camera A's clock)
constexpr long long kDesfaseB = 3 * 3600;  // camera B's clock runs three hours ahead

void recorte(const fs::path& desde, const fs::path& a, double ini, double dur) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar({"sox", desde.string(), a.string(), "trim", std::to_string(ini), std::to_string(dur)}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
}

TEST(FinaFilas, DosCamarasDeFilasRealesConSuCorreccion) {
  prueba::Pista cam;
  cam.segundos = kSegundos;
  cam.semilla = 3;
  cam.ruido = 1;
  prueba::Pista gra = cam;
  gra.retraso_muestras = static_cast<long long>(kRetraso * 48000);
  gra.ganancia_db = -6.0;
  gra.ruido = 2;

  ::prueba::Carpeta d;
  fs::create_directories(d / "sonido");
  // Camera A films the first part of the event, camera B the last: their clocks never meet.
  struct Toma {
    const char* camara;
    const char* nombre;
    double desde;
  };
  // Each clip is long enough to be a camera the sync may measure the recorder against.
  const std::vector<Toma> tomas = {
      {"A", "A001.MOV", 10.0}, {"A", "A002.MOV", 75.0}, {"B", "B001.MOV", 180.0}, {"B", "B002.MOV", 250.0}};
  std::vector<prueba::ClipDeCamara> clips;
  for (const Toma& t : tomas) {
    const fs::path audio = d / "sonido" / (std::string(t.nombre) + ".wav");
    recorte(prueba::pista(cam), audio, t.desde, 60.0);
    const long long reloj = std::string(t.camara) == "B" ? kDesfaseB : 0;
    clips.push_back({t.camara, t.nombre, audio, kT0 + static_cast<long long>(t.desde) + reloj});
  }
  const Json fa = prueba::filas_de_analisis(d.ruta(), clips);
  const auto ruta = [&](const char* camara, const char* nombre) { return (d / camara / nombre).string(); };
  ASSERT_EQ(fa.size(), 4u) << fa.dump();
  const Json id_a = fa[ruta("A", "A001.MOV")]["camera_id"], id_b = fa[ruta("B", "B001.MOV")]["camera_id"];
  ASSERT_TRUE(id_b.is_string()) << fa[ruta("B", "B001.MOV")].dump();
  ASSERT_NE(id_a, id_b);

  const std::string grabadora = (d / "g" / "ZOOM0001.WAV").string();
  fs::create_directories(d / "g");
  fs::copy_file(prueba::pista(gra), grabadora);
  // The anchoring placed the recorder 0.8 s off and measured camera B three hours ahead.
  const double epoch_verdad = static_cast<double>(kT0) - kRetraso;
  const Json anclaje = {{"estado", "anclado"},
                        {"epoch", epoch_verdad + 0.8},
                        {"correccion_camaras", {{id_b.get<std::string>(), -static_cast<double>(kDesfaseB)}}}};
  const Json fichas = {{grabadora, {{"clase", "voz"}, {"duracion_s", kSegundos + kRetraso}, {"anclaje", anclaje}}}};

  const Json s = sincronizar_todos(vecinos_reales(), fichas, fa)[grabadora];
  ASSERT_EQ(s["estado"], "fino") << s.dump(1);
  // One clip of each camera, and the two agree.
  ASSERT_EQ(s["camaras"].size(), 2u) << s.dump(1);
  std::set<char> de;
  for (const Json& c : s["camaras"]) de.insert(c.get<std::string>().at(0));
  EXPECT_EQ(de, (std::set<char>{'A', 'B'})) << s["camaras"];
  EXPECT_LT(s["desacuerdo_s"].get<double>(), CUADRO_S);
  EXPECT_NEAR(s["epoch"].get<double>(), epoch_verdad, 1e-3);
  // Every clip, camera B's by its corrected clock, where its sound plays in the recorder.
  for (const Toma& t : tomas) {
    const Json& e = s["por_clip"][ruta(t.camara, t.nombre)];
    EXPECT_EQ(e["ok"], true) << t.nombre << " " << e.dump();
    EXPECT_NEAR(e["pos_s"].get<double>(), kRetraso + t.desde, 1e-3) << t.nombre << " " << e.dump();
  }

  // The approximate list places camera B's clips by the same correction, from the same rows.
  const auto u = audios_aproximados(fichas, fa);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].propios.size(), 2u);
  for (const Toma& t : tomas) {
    const auto p = u[0].propios.find(ruta(t.camara, t.nombre));
    if (std::string(t.camara) == "A") {
      EXPECT_EQ(p, u[0].propios.end()) << t.nombre;
      continue;
    }
    ASSERT_NE(p, u[0].propios.end()) << t.nombre;
    // The anchoring's epoch is 0.8 s late: the approximate place is too.
    EXPECT_NEAR(p->second, kRetraso + t.desde - 0.8, 1e-6) << t.nombre;
  }
}

}  // namespace
}  // namespace velandra
