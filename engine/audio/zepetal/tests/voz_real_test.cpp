// One pass over generated recordings with the real placement rules: an 8 s clip placed by the
// short rule in the anchored recorder, a 25 s speech found by its sound in the unanchored one.
#include <gtest/gtest.h>

#include <span>

#include "herramientas/archivos.h"
#include "prueba/carpeta.h"
#include "velandra/copias.h"
#include "velandra/resultados.h"
#include "velandra/tests/fixturas.h"
#include "zepetal/zepetal.h"

namespace zepetal {
namespace {

// Runs one pass with the module's own searches and signal code on generated audio, replacing only
// the voice list, the camera corrections and the copy maker. Clips are cut from a camera track,
// and the recorder track is the same sound delayed by 10 s, so both clips, cut from camera second
// 20, must land at second 30. The helper copies largo seconds from desde, a range that must lie
// inside the track.
void escribir_clip(const fs::path& ruta, const velandra::Muestras& todo, double desde, double largo) {
  const auto a = todo.begin() + static_cast<long>(desde * velandra::FS);
  std::vector<double> x(a, a + static_cast<long>(largo * velandra::FS));
  velandra::escribir_wav(ruta, std::span<const double>(x), velandra::FS);
}

TEST(VozReal, CortoYPorSonido) {
  velandra::prueba::Pista p_cam;
  p_cam.segundos = 90.0;
  p_cam.semilla = 4;
  p_cam.ruido = 1;
  // Copying the camera settings keeps the seed, so the two tracks differ only in delay, gain and
  // noise.
  velandra::prueba::Pista p_pro = p_cam;
  p_pro.retraso_muestras = 10 * 48000;  // camera second 20 sounds at recorder second 30
  p_pro.ganancia_db = -6.0;
  p_pro.ruido = 2;
  const velandra::Muestras cam = velandra::prueba::leer(velandra::prueba::pista(p_cam));
  const fs::path pro = velandra::prueba::pista(p_pro);

  prueba::Carpeta c;
  fs::create_directories(c / "rec");
  fs::create_directories(c / "v");
  fs::copy_file(pro, c / "rec/anclada.wav");
  // Both recorders hold identical audio; only their anchoring records decide which search uses
  // them.
  fs::copy_file(pro, c / "rec/suelta.wav");
  const std::string corto = (c / "v/corto.wav").string(), largo = (c / "v/discurso.wav").string();
  escribir_clip(corto, cam, 20.0, 8.0);
  escribir_clip(largo, cam, 20.0, 25.0);
  const std::string anclada = (c / "rec/anclada.wav").string(), suelta = (c / "rec/suelta.wav").string();
  Json fichas = Json::object();
  fichas[anclada] = Json{{"clase", "voz"}, {"duracion_s", 100.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}}}};
  fichas[suelta] = Json{{"clase", "voz"}, {"duracion_s", 100.0}, {"anclaje", {{"estado", "sin_anclar"}}}};
  velandra::guardar_velandra(c.ruta(), fichas, (c / "rec").string());
  Json fa = Json::object();
  // The clock puts this clip at 1030.3 - 1000.0 = 30.3 s, 0.3 s off the true position, which the
  // short rule has to correct.
  fa[corto] = Json{{"type", "video"}, {"recording_start_time", 1030.3}, {"metadata", {{"duration_seconds", 8.0}, {"fps", 30}}}};
  // By the clock this would be second 8000 of a 100 s recording, so only its sound can place it.
  fa[largo] = Json{{"type", "video"}, {"recording_start_time", 9000.0}, {"metadata", {{"duration_seconds", 25.0}, {"fps", 30}}}};
  herramientas::escribir_json(c / "footage_analysis.json", fa);

  Vecinos vecinos = vecinos_por_defecto();
  vecinos.clips_de_voz = [&](const fs::path&, bool) -> std::optional<Rutas> { return Rutas{corto, largo}; };
  vecinos.clips_de = [](const Json&, const Json&, const ClipsDia& todos) { return todos; };
  std::vector<std::string> copias;
  vecinos.preparar_copias = [&](Json& f, const fs::path&, const Json&) {
    for (const auto& [r, _] : f.items()) copias.push_back(r);
  };
  // The empty searches select the module's own.
  const Json out = correr(c.ruta(), {}, true, std::nullopt, Servicios{vecinos, {}});

  EXPECT_EQ(out.dump(), Json::parse(R"({"cortos": 1, "sonido": 1, "colocados": 2})").dump());
  const Json d = herramientas::leer_json(c / "velandra.json")["archivos"];
  const Json& a = d[anclada]["sincronia"]["por_clip"][corto];
  EXPECT_EQ(a["via"], "corto");
  // One frame at 30 fps is the allowed error.
  EXPECT_NEAR(a["pos_s"].get<double>(), 30.0, 1.0 / 30.0);
  // The record also keeps the clock position the search started from.
  EXPECT_EQ(a["buscado_s"], 30.3);
  const Json& s = d[suelta]["sincronia"]["por_clip"][largo];
  EXPECT_EQ(s["via"], "sonido");
  EXPECT_NEAR(s["pos_s"].get<double>(), 30.0, 1.0 / 30.0);
  EXPECT_GE(s["nitidez_busqueda"].get<double>(), 8.0);
  // The short clip is not tried in the unanchored recorder, although its sound is there too.
  EXPECT_FALSE(d[suelta]["sincronia"]["por_clip"].contains(corto));
  EXPECT_EQ(copias, (std::vector<std::string>{anclada, suelta}));
  const Json m = herramientas::leer_json(c / ARCHIVO);
  // Both clips closed, so no attempt is left to remember.
  EXPECT_EQ(m["intentos"], Json::object());
  EXPECT_EQ(m["faltan"], Json::array());
  EXPECT_FALSE(pendiente(c.ruta()));
}

}  // namespace
}  // namespace zepetal
