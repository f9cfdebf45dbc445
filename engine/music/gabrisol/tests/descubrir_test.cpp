// The driver over a scripted source: when a short page calls the rescue, how many places it asks
// for, and which notice a short page gets.
#include <gtest/gtest.h>

#include "gabrisol/gabrisol.h"
#include "prueba/captura.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

using gabrisol::Json;

// The same songs for every query: `limpias` hits that pass every law, `cercanas` that miss the
// hits law only.
class Fuente : public dovenila::MusicSource {
 public:
  int limpias = 0, cercanas = 0;
  Json search_metadata(const std::vector<std::string>& queries, int) override {
    Json r = Json::array();
    for (const auto& q : queries) {
      for (int i = 0; i < limpias; ++i) r.push_back(cancion("c" + std::to_string(i), 2000000, q));
      for (int i = 0; i < cercanas; ++i) r.push_back(cancion("n" + std::to_string(i), 1000 + i, q));
    }
    return r;
  }
  Json mix_entries(const std::string&, int) override { return Json::array(); }
  static Json cancion(const std::string& id, long long vistas, const std::string& q) {
    return {{"id", id}, {"title", "Tema " + id}, {"uploader", "Canal"}, {"channel", "Canal"}, {"url", "u/" + id},
            {"duration", 200}, {"view_count", vistas}, {"query", q}};
  }
};

struct Caso {
  int limpias, cercanas, page;
  long long prev_raw;
  std::size_t links, marcadas;
  std::vector<std::string> avisos_finales;  // the warnings after the hits law's own
};

TEST(Umbrales, RescateYAvisoDeUnaPaginaCorta) {
  const std::string pocos = "pocos resultados — completa qué música quieres, agrega una referencia o relajá el idioma";
  const std::string agotado =
      "YouTube no da más para estas queries — cambiá qué música quieres, el idioma o agrega una referencia";
  auto marcas = [](int n) {
    return std::vector<std::string>{std::to_string(n) + " casi-aprobada(s) con ⚠ para completar la lista — no cumplen todo lo pedido"};
  };
  const Caso casos[] = {
      {8, 20, 0, 0, 8, 0, {}},             // eight clean links: no rescue
      {7, 20, 0, 0, 20, 13, marcas(13)},   // the rescue fills the page up to 20
      {5, 20, 0, 0, 20, 15, marcas(15)},
      {5, 2, 0, 0, 7, 2, {marcas(2)[0], pocos}},
      {5, 0, 0, 0, 5, 0, {pocos}},
      {5, 0, 1, 5, 5, 0, {agotado}},       // the pool did not grow since the last page
      {5, 0, 1, 4, 5, 0, {pocos}},         // it grew
      {5, 0, 1, 0, 5, 0, {pocos}},         // the last pool size unknown
  };
  // The taste profile's place is taken once per process: one for every case.
  prueba::Carpeta xdg{"gabrisol-xdg"};
  prueba::Entorno e1("XDG_DATA_HOME", xdg.ruta().string());
  prueba::Entorno mb("RUVO_MUSICBRAINZ", nullptr), lr("RUVO_LRCLIB", nullptr);
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.limpias) + " clean, " + std::to_string(c.cercanas) + " near, page " +
                 std::to_string(c.page) + ", last pool " + std::to_string(c.prev_raw));
    prueba::Carpeta datos;
    Fuente f;
    f.limpias = c.limpias;
    f.cercanas = c.cercanas;
    const Json brief = {{"event_type", "boda"}, {"popularity", "hits"}};
    Json page;
    prueba::salida_de([&] { page = gabrisol::discover(brief, datos.ruta(), f, c.page, {}, c.prev_raw); });
    ASSERT_EQ(page["links"].size(), c.links);
    std::size_t marcadas = 0;
    for (std::size_t i = 0; i < page["links"].size(); ++i) {
      const bool m = page["links"][i].contains("law_warning");
      marcadas += m;
      EXPECT_EQ(m, i >= c.links - c.marcadas) << i;
    }
    EXPECT_EQ(marcadas, c.marcadas);
    EXPECT_EQ(page["raw_count"], c.limpias + c.cercanas);
    const std::vector<std::string> avisos = page["warnings"];
    // The notice of no references comes first, then the hits law's when it set songs aside.
    const std::size_t antes = c.cercanas > 0 ? 2 : 1;
    ASSERT_GE(avisos.size(), antes);
    EXPECT_EQ(std::vector<std::string>(avisos.begin() + antes, avisos.end()), c.avisos_finales);
  }
}

}  // namespace
