// The published table's index and the pins that fall on its rows.
#include "ayuda.h"

namespace {

using namespace prueba;
using Mesa = prueba::Mesa;

// A row's "a" is a position in this array: 0 leads to /c/1.MP4 and 1 to /c/2.MP4, so 2 is the
// first value past the end.
const Json kArchivos = Json::array({{{"n", "1.MP4"}, {"ruta", "/c/1.MP4"}}, {{"n", "2.MP4"}, {"ruta", "/c/2.MP4"}}});

TEST_F(Mesa, IndiceDeLaTablaPublicada) {
  fs::create_directories(d_);
  EXPECT_TRUE(mesa::indice(d_).empty());  // no table
  const Json fila1 = {{"id", "a"}, {"a", 0}, {"i", 1.0}, {"f", 3.0}, {"e", true}, {"sc", 0.7}};
  const Json fila2 = {{"id", "b"}, {"a", 1}, {"i", 2.0}, {"f", 4.0}};
  const Json fila3 = {{"id", "a"}, {"a", 1}, {"i", 5.0}, {"f", 6.0}};
  escribir_json(d_ / "mesa.json", {{"version", 2}, {"rev", 3}, {"archivos", kArchivos},
                                   {"planos", Json::array({fila1, fila2, fila3})}});
  auto idx = mesa::indice(d_);
  // Three rows give two entries because fila1 and fila3 share the id "a".
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx.at("a").fila, fila3);  // a later row with the same id wins
  // The path follows the winning row too: fila3 has "a" 1, whereas the replaced fila1 pointed at
  // /c/1.MP4.
  EXPECT_EQ(idx.at("a").ruta, "/c/2.MP4");
  EXPECT_EQ(idx.at("b").fila, fila2);  // the stored row whole

  // A broken table gives an empty index, never a partial one.
  const std::vector<Json> rotas = {
      Json{{"archivos", kArchivos}, {"planos", Json::array({fila1, {{"id", "c"}, {"a", 2}}})}},   // past the end
      Json{{"archivos", kArchivos}, {"planos", Json::array({fila1, {{"id", "c"}, {"a", -1}}})}},  // from the end
      Json{{"archivos", kArchivos}, {"planos", Json::array({fila1, {{"a", 0}}})}},                // no id
      Json{{"archivos", kArchivos}, {"planos", Json::array({fila1, {{"id", "c"}, {"a", 0.0}}})}},
      Json{{"archivos", kArchivos}, {"planos", Json::array({fila1, {{"id", "c"}, {"a", true}}})}},
      Json{{"archivos", kArchivos}, {"planos", Json::array({fila1, 3})}},
      Json{{"archivos", Json::array({{{"n", "x"}}})}, {"planos", Json::array({fila1})}},            // no ruta
      Json{{"archivos", {{"0", 1}}}, {"planos", Json::array({fila1})}},
      Json{{"planos", Json::array({fila1})}},
      Json::array({1}),
  };
  // Where the second row is the bad one, fila1 is the same row accepted above, so an empty result
  // shows that one bad row also discards those read before it. 0.0 and true are refused as "a"
  // even though both would convert to a valid position.
  for (const auto& m : rotas) {
    escribir_json(d_ / "mesa.json", m);
    EXPECT_TRUE(mesa::indice(d_).empty()) << m;
  }
  // Text that does not parse, cut short here and not even UTF-8 below, also ends in an empty index
  // and not in an exception.
  escribir(d_ / "mesa.json", "{\"planos\": [");
  EXPECT_TRUE(mesa::indice(d_).empty());
  escribir(d_ / "mesa.json", "\xff\xfe");
  EXPECT_TRUE(mesa::indice(d_).empty());
}

TEST_F(Mesa, FijadosPorTramoConTolerancia) {
  fs::create_directories(d_);
  const Json m = {{"archivos", kArchivos},
                  {"planos", Json::array({{{"id", "p1"}, {"a", 0}, {"i", 10.0}, {"f", 15.0}},
                                          {{"id", "p2"}, {"a", 1}, {"i", 10.0}, {"f", 15.0}},
                                          {{"id", "p3"}, {"a", 0}, {"i", 10.0}, {"f", 15.0}}})}};
  // The service below captures this by reference, so assigning a new list changes what the next
  // call reads without installing the service again.
  Json pines;
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.rescates_leer = [&](const fs::path& d) {
      EXPECT_EQ(d, d_);
      return pines;
    };
  });
  // The pins are still a null Json here; the answer is an empty array, not null.
  EXPECT_EQ(mesa::fijados(d_, m, servicios_), Json::array());

  struct Caso {
    double ini, fin;
    std::vector<std::string> ids;
  };
  // Each bound is compared on its own and in both directions: 0.04 off on both still matches,
  // while 0.06 off on one fails even with the other exact. p2 has the same bounds but lies on the
  // other file, so it never appears.
  for (const Caso& c : std::vector<Caso>{{10.04, 15.04, {"p1", "p3"}},
                                         {9.96, 14.96, {"p1", "p3"}},
                                         {10.06, 15.0, {}},
                                         {10.0, 14.94, {}},
                                         {9.94, 15.0, {}}}) {
    // "fuera" differs from the default for a missing estado, so finding it in the result proves it
    // was carried over from the pin.
    pines = Json::array({{{"video_file", "/c/1.MP4"}, {"start", c.ini}, {"end", c.fin}, {"estado", "fuera"}}});
    std::vector<std::string> ids;
    for (const auto& x : mesa::fijados(d_, m, servicios_)) {
      EXPECT_EQ(x["estado"], "fuera");
      ids.push_back(x["id"]);
    }
    EXPECT_EQ(ids, c.ids) << c.ini << " " << c.fin;
  }
  // Grouped by pin; a pin without estado is "dentro"; the path must match exactly.
  pines = Json::array({{{"video_file", "/c/2.MP4"}, {"start", 10.0}, {"end", 15.0}},
                       {{"video_file", "/C/1.mp4"}, {"start", 10.0}, {"end", 15.0}},
                       {{"video_file", "/c/1.MP4"}, {"start", 10.0}, {"end", 15.0}, {"estado", "dentro"}}});
  // Pin order decides, then row order: p2 comes first because its pin does, and one pin yields
  // both p1 and p3.
  EXPECT_EQ(mesa::fijados(d_, m, servicios_), Json::array({{{"id", "p2"}, {"estado", "dentro"}},
                                               {{"id", "p1"}, {"estado", "dentro"}},
                                               {{"id", "p3"}, {"estado", "dentro"}}}));
  EXPECT_EQ(claves_de(mesa::fijados(d_, m, servicios_)[0]), (std::vector<std::string>{"id", "estado"}));
  // A malformed table reaches the caller.
  EXPECT_THROW(mesa::fijados(d_, Json{{"planos", Json::array()}}, servicios_), std::exception);
}

}  // namespace
