// The report of a project the engine itself made on the generated sample event (create, analyse,
// build the cut): every file read as its owner wrote it, a full record, and its English page.
#include <gtest/gtest.h>

#include <functional>

#include "confianza/confianza.h"
#include "media/generador.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Every bilingual text of the record: an object with exactly "es" then "en", both texts.
void bilingues(const Json& v, const std::string& donde, int& vistos) {
  // Having "es" is enough to treat an object as a text, so one with a missing or extra key fails
  // here instead of being walked as plain data.
  if (v.is_object() && v.contains("es")) {
    // A failed ASSERT leaves this call only. The caller's loop goes on, so one run reports every
    // text of the wrong size.
    ASSERT_EQ(v.size(), 2u) << donde;
    // With sorted keys "en" would come first, so this also holds the record to insertion order.
    EXPECT_EQ(v.begin().key(), "es") << donde;
    EXPECT_TRUE(v["es"].is_string() && v["en"].is_string()) << donde;
    EXPECT_FALSE(v["en"].get<std::string>().empty()) << donde;
    ++vistos;
    return;
  }
  // For arrays items() gives the index as key, so a failure is named by a path such as
  // "/secciones/0/texto".
  if (v.is_object() || v.is_array())
    for (const auto& [k, x] : v.items()) bilingues(x, donde + "/" + k, vistos);
}

TEST(InformeDelMotor, UnProyectoAnalizadoYArmadoDaElRegistroCompletoYSuPagina) {
  prueba_motor::Carpeta tmp;
  const auto ev = medios_prueba::evento_muestra(tmp / "evento");
  const fs::path d = tmp / "proyecto";
  auto c = prueba_motor::correr({"crear", "--proyecto", d.string(), "--nombre", "Muestra", "--camara",
                                 "A=" + (ev.carpeta / "CamaraA").string(), "--camara",
                                 "B=" + (ev.carpeta / "CamaraB").string(), "--sin-transcribir"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  // Before the cut: the reduced record.
  EXPECT_EQ(herramientas::volcar(confianza::generar(d)), R"({"version": 1, "sin_corte": true})");
  c = prueba_motor::correr({"analizar", "--proyecto", d.string()});
  // The message keeps the last 3000 characters of the error. The size check comes first because
  // the subtraction is unsigned and would wrap on a shorter text.
  ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  c = prueba_motor::correr({"armar", "--proyecto", d.string()});
  ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);

  const Json inf = confianza::generar(d);
  ASSERT_FALSE(inf.contains("sin_corte")) << inf.dump();
  EXPECT_EQ(inf["version"], 1);
  EXPECT_EQ(inf["proyecto"], "Muestra");
  EXPECT_TRUE(inf["analizado"].is_string());
  int vistos = 0;
  bilingues(inf, "", vistos);
  // Without a minimum, a record with no texts at all would pass the walk unnoticed.
  EXPECT_GT(vistos, 10);

  const Json fa = herramientas::leer_json(d / "footage_analysis.json");
  long long videos = 0;
  // Each comparison adds 0 or 1. A row without a "type" reads as an empty string and so counts as
  // a video.
  for (const auto& [ruta, fila] : fa.items()) videos += fila.value("type", std::string()) != "photo";
  EXPECT_EQ(inf["datos"]["material"]["videos"], videos);
  EXPECT_GT(inf["datos"]["material"]["filmado_s"].get<double>(), 0.0);
  EXPECT_EQ(inf["datos"]["camaras"]["total"], 2);
  const Json plan = herramientas::leer_json(d / "edit_plan.json");
  EXPECT_EQ(inf["datos"]["afuera"]["elegidos"], plan["timeline"].size());
  EXPECT_EQ(inf["datos"]["transcripcion"], (Json{{"transcribir", false}}));

  std::vector<std::string> ids;
  for (const auto& s : inf["secciones"]) ids.push_back(s["id"].get<std::string>());
  // The middle sections need only be present, while the first and the last have fixed places.
  for (const char* id : {"material", "camaras", "afuera", "transcripcion", "revisar", "limites"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  EXPECT_EQ(ids.front(), "material");
  EXPECT_EQ(ids.back(), "limites");
  // The headline: cameras (two of them), what was left out, the review count.
  EXPECT_EQ(inf["titular"].size(), 3u);
  // The third headline item must agree with the review count in the data: zero gives "ok",
  // anything else "atento".
  EXPECT_EQ(inf["titular"][2]["estado"], inf["datos"]["revisar"] == 0 ? "ok" : "atento");

  const fs::path pagina = confianza::guardar(d, inf, "en");
  EXPECT_EQ(pagina, d / "informe-confianza.html");
  const std::string html = prueba_motor::leer(pagina);
  // The byte has to be unsigned: where char is signed, an accented byte would be negative and pass
  // the comparison.
  for (unsigned char b : html) ASSERT_LT(b, 128u);
  EXPECT_NE(html.find("<html lang=\"en\"><head><meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Trust report: Muestra</title>"), std::string::npos);
  EXPECT_NE(html.find("<h2>What this report does not measure</h2>"), std::string::npos);
  // The temporary name must be gone once the page is in place.
  EXPECT_FALSE(fs::exists(d / "informe-confianza.html.tmp"));
}

}  // namespace
