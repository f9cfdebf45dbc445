// `ruvo armar` after the user saved our cut in the host: the generated sample event is analysed and
// cut, the project the user "saved" is the timeline document of that cut as the host imports it
// (with one shot shortened and one labelled), and the next cut logs the edits and stores the mark.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "herramientas/json.h"
#include "marnepo/marnepo.h"
#include "marnepo/tests/prproj_prueba.h"
#include "media/generador.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prproj_prueba::leer;

std::string cola(const std::string& s) { return s.substr(s.size() > 4000 ? s.size() - 4000 : 0); }

TEST(ArmarConProyectoGuardado, BothStepsRunOnTheSavedCut) {
  prueba_motor::Carpeta tmp;
  const auto ev = medios_prueba::evento_muestra(tmp / "evento");
  const fs::path p = tmp / "proyecto";
  auto c = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "Muestra", "--camara",
                                 "A=" + (ev.carpeta / "CamaraA").string(), "--camara", "B=" + (ev.carpeta / "CamaraB").string(),
                                 "--sin-transcribir"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  // With no saved project yet, both steps run and find nothing.
  EXPECT_EQ(c.error.find("sin registro del corte anterior en este motor"), std::string::npos);
  EXPECT_EQ(c.error.find("sin lectura de marcas de color en este motor"), std::string::npos);
  EXPECT_EQ(c.error.find("[Zudov]"), std::string::npos) << cola(c.error);

  // The user opens the cut, shortens the first shot by a second, labels the second one "bad" and
  // saves the project in a folder beside the camera folders.
  prproj_prueba::Importado im = prproj_prueba::secuencias_de_xmeml(p / "timeline.xml");
  ASSERT_FALSE(im.secuencias.empty());
  // The track with the most shots is the one the log compares (each of its shots has exact edges).
  auto& pistas = im.secuencias[0].pistas;
  ASSERT_FALSE(pistas.empty());
  std::size_t mayor = 0;
  for (std::size_t i = 0; i < pistas.size(); ++i)
    if (pistas[i].size() >= pistas[mayor].size()) mayor = i;
  auto& v1 = pistas[mayor];
  ASSERT_GE(v1.size(), 3u) << leer(p / "timeline.xml").substr(0, 3000);
  v1[0].out -= 1.0;
  v1[1].etiqueta = 9;
  const fs::path guardado = ev.carpeta / "Premiere" / "Muestra.prproj";
  prproj_prueba::escribir(guardado, im.secuencias, im.medios, prproj_prueba::fecha_de(p / "edit_plan.json") + 10);

  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  EXPECT_NE(c.error.find("marca(s) del usuario registradas ({"), std::string::npos) << cola(c.error);
  EXPECT_NE(c.error.find("  [Marcas] 1 marca(s) de color nuevas → clip_labels.json (1 en total)"), std::string::npos)
      << cola(c.error);
  std::istringstream lineas(leer(p / "marnepo.jsonl"));
  std::string l;
  std::vector<Json> acortados;
  while (std::getline(lineas, l)) {
    const Json e = herramientas::cargar(l);
    EXPECT_EQ(e["prproj"], "Muestra.prproj");
    if (e["accion"] == "acortado") acortados.push_back(e);
  }
  ASSERT_EQ(acortados.size(), 1u) << leer(p / "marnepo.jsonl");
  EXPECT_NEAR(acortados[0]["delta_fin"].get<double>(), -1.0, 0.05);
  EXPECT_TRUE(marnepo::mismo_archivo(v1[0].nombre, acortados[0]["video_file"].get<std::string>()));
  const Json marcas = herramientas::leer_json(p / "clip_labels.json");
  ASSERT_EQ(marcas["labels"].size(), 1u);
  EXPECT_EQ(marcas["labels"][0]["label"], "bad");
  EXPECT_TRUE(herramientas::leer_json(p / "footage_analysis.json").contains(marcas["labels"][0]["video_file"].get<std::string>()));

  // The user's marks file broken: the step says so, the file stays as it is, the cut is written.
  std::ofstream(p / "clip_labels.json", std::ios::trunc) << "{\"labels\": [";
  prproj_prueba::fecha(guardado, prproj_prueba::fecha_de(p / "edit_plan.json") + 10);
  fs::remove(p / "timeline.xml");
  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  EXPECT_NE(c.error.find("  [Marcas] no se pudieron leer las marcas de color (proyecto_danado)"), std::string::npos) << cola(c.error);
  EXPECT_EQ(leer(p / "clip_labels.json"), "{\"labels\": [");
  EXPECT_TRUE(fs::exists(p / "timeline.xml"));
}

// A gzip bomb saved beside the camera folders after the cut: the first `armar` inflates it until
// its ratio gives it away, once, and every later one, in its own process, leaves it unopened.
TEST(ArmarConProyectoGuardado, ABombBesideTheFootageIsRefusedOnce) {
  prueba_motor::Carpeta tmp;
  const auto ev = medios_prueba::evento_muestra(tmp / "evento");
  const fs::path p = tmp / "proyecto";
  auto c = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "Muestra", "--camara",
                                 "A=" + (ev.carpeta / "CamaraA").string(), "--sin-transcribir"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);

  const fs::path bomba = ev.carpeta / "Premiere" / "Bomba.prproj";
  std::string ceros(std::size_t{256} << 20, '\0');
  ceros.replace(0, 7, "CamaraA");  // it even mentions the footage
  prproj_prueba::gzip(bomba, ceros);
  ceros = {};
  prproj_prueba::fecha(bomba, prproj_prueba::fecha_de(p / "edit_plan.json") + 3600);  // after every plan of the test
  const std::string refusal = "  [Premiere] Bomba.prproj crece más de 150 veces al descomprimir: no se lee";
  const std::string remembered = "  [Premiere] Bomba.prproj se rechazó antes y no cambió: no se lee";
  const auto veces = [](const std::string& s, const std::string& t) {
    std::size_t n = 0;
    for (std::size_t i = s.find(t); i != std::string::npos; i = s.find(t, i + 1)) ++n;
    return n;
  };
  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  EXPECT_EQ(veces(c.error, refusal), 1u) << cola(c.error);  // the edit log's search
  EXPECT_EQ(veces(c.error, remembered), 1u) << cola(c.error);  // the colour marks' search
  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  EXPECT_EQ(veces(c.error, refusal), 0u) << cola(c.error);
  EXPECT_EQ(veces(c.error, remembered), 2u) << cola(c.error);
  EXPECT_TRUE(fs::exists(p / "timeline.xml"));
}

}  // namespace
