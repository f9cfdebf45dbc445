// The laws and the score with chosen text vectors, and the artist and lyrics laws over loopback
// stand-ins of the song knowledge services.
#include <gtest/gtest.h>

#include <cmath>

#include "config/tablas.h"
#include "gabrisol/gabrisol.h"
#include "modelo_fijo.h"
#include "servicios.h"
#include "prueba/captura.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

using gabrisol::Json;
using prueba_gabrisol::ConModelo;
using prueba_gabrisol::Servicios;

// std::cos and std::sin take radians, so angles written in degrees are multiplied by this first.
constexpr double kGrado = 3.14159265358979323846 / 180.0;

// Unit vector at `grados` from the first axis, towards the second.
std::vector<float> angulo(double grados) {
  // The last two components stay zero, so the cosine of two such vectors is the cosine of the
  // angle between them: 45 degrees gives 0.707 against both axes.
  return {static_cast<float>(std::cos(grados * kGrado)), static_cast<float>(std::sin(grados * kGrado)), 0.0f, 0.0f};
}

// Views, duration and channel are fixed, so two entries differ only by id, title and origin. The
// fixed "Canal" matters: the tests below register an entry's vector under its title followed by "
// Canal".
Json entrada(const std::string& id, const std::string& title, const std::string& origen = "search") {
  return {{"id", id}, {"title", title}, {"uploader", "Canal"}, {"channel", "Canal"}, {"url", "u/" + id},
          {"duration", 200}, {"view_count", 1000}, {"query", "q"}, {"origin", origen}};
}

// Only `e` is filled. Vectors, lyrics and near-miss marks stay unset until a law or the test
// itself writes them, which lets a test check who set them.
gabrisol::Pool pool_de(const std::vector<Json>& es) {
  gabrisol::Pool p;
  for (const auto& e : es) {
    auto c = std::make_shared<gabrisol::Candidata>();
    c->e = e;
    p.push_back(c);
  }
  return p;
}

// Keeps the pool's order, so comparing with a list checks the order of the songs as well as which
// ones are there.
std::vector<std::string> ids(const gabrisol::Pool& p) {
  std::vector<std::string> r;
  for (const auto& c : p) r.push_back(c->e["id"].get<std::string>());
  return r;
}

TEST(Vectores, IdiomaContraLosOtrosConSuMargen) {
  // The shared row is perpendicular to both language axes, so the three languages without a row of
  // their own score a raw 0 against the songs and only Spanish competes with English. At 47
  // degrees Spanish leads by 0.731 − 0.682 = 0.049 raw, at 48 by 0.743 − 0.669 = 0.074; the margin
  // lies between.
  ConModelo m({0, 0, 0, 1});
  m.m->poner("a song in english language", {1, 0, 0, 0});
  m.m->poner("a song in spanish language", {0, 1, 0, 0});
  // Degrees from the English text towards the Spanish one: 47 is inside the margin, 48 is not.
  const std::pair<const char*, double> grados[] = {{"g0", 0}, {"g45", 45}, {"g47", 47}, {"g48", 48}, {"g90", 90}};
  std::vector<Json> es;
  for (const auto& [id, g] : grados) {
    es.push_back(entrada(id, std::string("Song ") + id));
    m.m->poner(std::string("Song ") + id + " Canal", angulo(g));
  }
  // Same title as g90, hence the same fully Spanish vector. Only the origin differs, so its place
  // among the kept songs shows that references are exempt from the language law.
  es.push_back(entrada("ref", "Song g90", "reference"));
  const auto pool = pool_de(es);
  std::vector<std::string> avisos;
  gabrisol::Filtrado f;
  const std::string salida =
      prueba::salida_de([&] { f = gabrisol::_filter(pool, {{"language", "inglés"}}, avisos, m.fuente()); });
  EXPECT_EQ(salida, "Filtros: idioma −2\n");
  EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"g0", "g45", "g47", "ref"}));
  EXPECT_EQ(ids(f.near_misses), (std::vector<std::string>{"g48", "g90"}));
  EXPECT_EQ(f.drops["idioma"], 2);
  EXPECT_TRUE(avisos.empty()) << avisos.front();
  // Survivors carry their vector on to the later steps; songs set aside carry only the near-miss
  // text and its reason.
  for (const auto& c : f.kept) EXPECT_TRUE(c->_emb) << c->e["id"];
  for (const auto& c : f.near_misses) {
    EXPECT_FALSE(c->_emb);
    EXPECT_EQ(c->_nm, "idioma english no confirmado en el título");
    EXPECT_EQ(c->_nm_reason, "idioma");
  }
  // The target alone, then the four others in their order.
  const auto pedidos = m.m->pedidos();
  // ASSERT rather than EXPECT: the lines below index the batches, and a shorter list would be read
  // past its end.
  ASSERT_EQ(pedidos.size(), 3u);
  EXPECT_EQ(pedidos[1], (std::vector<std::string>{"a song in english language"}));
  EXPECT_EQ(pedidos[2], (std::vector<std::string>{"a song in spanish language", "a song in portuguese language",
                                                  "a song in french language", "a song in italian language"}));
}

TEST(Vectores, UnaEscrituraPropiaSeJuzgaPorSusLetrasAunConModelo) {
  // Every text gets the same vector here, so the model cannot tell the two songs apart and the
  // split can only come from the script of their titles.
  ConModelo m({1, 0, 0, 0});
  const auto pool = pool_de({entrada("he", "שיר אהבה"), entrada("es", "Canción de amor")});
  std::vector<std::string> avisos;
  gabrisol::Filtrado f;
  prueba::salida_de([&] { f = gabrisol::_filter(pool, {{"language", "hebreo"}}, avisos, m.fuente()); });
  EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"he"}));
  EXPECT_EQ(ids(f.near_misses), (std::vector<std::string>{"es"}));
  EXPECT_TRUE(avisos.empty());
  EXPECT_EQ(m.m->pedidos().size(), 1u);  // the entries only: no language texts
}

TEST(Vectores, EvitarPorSentidoSoloPorEncimaDelUmbral) {
  ConModelo m({0, 0, 0, 1});
  m.m->poner("tristeza", {0, 0, 1, 0});
  // Raw cosines 0.52 and 0.48 with the avoided text: 0.76 and 0.74 on the 0-to-1 scale.
  auto cerca = [](double c) { return std::vector<float>{static_cast<float>(std::sqrt(1 - c * c)), 0, static_cast<float>(c), 0}; };
  m.m->poner("Song encima Canal", cerca(0.52));
  m.m->poner("Song debajo Canal", cerca(0.48));
  // The reference matches the avoided text exactly, well over the threshold, and must still be
  // kept.
  m.m->poner("Song ref Canal", cerca(1.0));
  const auto pool = pool_de({entrada("encima", "Song encima"), entrada("debajo", "Song debajo"),
                             entrada("ref", "Song ref", "reference")});
  std::vector<std::string> avisos;
  gabrisol::Filtrado f;
  const std::string salida =
      prueba::salida_de([&] { f = gabrisol::_filter(pool, {{"avoid", {"tristeza"}}}, avisos, m.fuente()); });
  EXPECT_EQ(salida, "Filtros: avoid −1\n");
  EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"debajo", "ref"}));
  // Unlike a language miss, a song dropped for an avoided meaning is not offered as a near miss.
  EXPECT_TRUE(f.near_misses.empty());
  // The vectors left on the survivors are their own rows.
  EXPECT_NEAR(jorvalin::cos(*f.kept[0]->_emb, {0, 0, 1, 0}), 0.74, 1e-6);
  // The reference is third in the pool but second among the kept. If rows were matched by position
  // after the drop, it would get the vector of "debajo" and give 0.74.
  EXPECT_NEAR(jorvalin::cos(*f.kept[1]->_emb, {0, 0, 1, 0}), 1.0, 1e-6);
}

TEST(Vectores, TemaPorLaLetraOElTituloYCercaniaAlBrief) {
  prueba::Carpeta datos;
  prueba::Entorno xdg("XDG_DATA_HOME", datos.ruta().string());
  ConModelo m({0, 0, 0, 1});
  const Json brief = {{"event_type", "boda"}};
  m.m->poner(gabrisol::brief_text(brief), {0, 1, 0, 0});
  m.m->poner("letra de amor", {0.6f, 0.8f, 0, 0});
  m.m->poner("Song t Canal", {-1, 0, 0, 0});
  m.m->poner("Song v Canal", {1, 0, 0, 0});
  m.m->poner(std::string(800, 'a'), {1, 0, 0, 0});
  auto pool = pool_de({entrada("l", "Song l"), entrada("t", "Song t"), entrada("v", "Song v"), entrada("x", "Song x")});
  // The lyrics row has a raw cosine of 0.6 with the theme, which becomes (1 + 0.6) / 2 = 0.8.
  pool[0]->_lyrics = "letra de amor";
  // A vector already on the candidate is used for the closeness to the brief: it gives 1.0, where
  // the lyrics row, raw 0.8, would give 0.9.
  pool[0]->_emb = std::vector<double>{0, 1, 0, 0};
  // Empty lyrics count as no lyrics: the title's row decides, and the theme comes out as 1.0.
  pool[2]->_lyrics = "";
  // The model knows only the text of 800 letters. Passing all 900 would fetch the shared row and a
  // theme of 0.5 instead of 1.0, so this pins the cut.
  pool[3]->_lyrics = std::string(900, 'a');
  const jorvalin::Matriz tvec{1, 4, {1, 0, 0, 0}};
  const Json links = gabrisol::_rank(pool, brief, Json::object(), tvec, m.fuente());
  std::map<std::string, std::pair<double, double>> partes;  // id: (brief_sim, theme)
  for (const auto& l : links)
    partes[l["id"]] = {l["score_parts"]["brief_sim"].get<double>(), l["score_parts"]["theme"].get<double>()};
  const std::map<std::string, std::pair<double, double>> esperadas = {
      {"l", {1.0, 0.8}}, {"t", {0.5, 0.0}}, {"v", {0.5, 1.0}}, {"x", {0.5, 1.0}}};
  EXPECT_EQ(partes, esperadas);
  // "v" and "x" tie on both parts, so only the first and last places are checked.
  EXPECT_EQ(links[0]["id"], "l");
  EXPECT_EQ(links[3]["id"], "t");
  // The brief's text alone, then every entry text in one batch.
  const auto pedidos = m.m->pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0], (std::vector<std::string>{gabrisol::brief_text(brief)}));
  // One text per entry: lyrics when there are any, otherwise the title.
  EXPECT_EQ(pedidos[1].size(), 4u);
}

TEST(Artistas, VozYGeneroConLoQueNoSePudoVerificar) {
  prueba::Carpeta xdg{"gabrisol-xdg"};
  prueba::Entorno e1{"XDG_DATA_HOME", xdg.ruta().string()};
  Servicios s;
  s.artista["Ana"] = Servicios::responde(95, "female", {"pop"});
  s.artista["Beto"] = Servicios::responde(94, "female", {"pop"});  // below the acceptance score
  s.artista["Caro"] = [](httplib::Response& r) { r.status = 503; };
  // A truncated JSON body must count as unverified, like the 503 above, and not stop the search.
  s.artista["Dani"] = [](httplib::Response& r) { r.set_content("{\"artists\": [", "application/json"); };
  // The capital letter checks that the avoided "metal" is matched without regard to case.
  s.artista["Fito"] = Servicios::responde(100, "male", {"Metal"});
  // "Pop Rock" is enough for the wanted "pop": the genre need not be equal to the word asked.
  s.artista["Gabi"] = Servicios::responde(95, "male", {"Pop Rock"});
  std::vector<Json> es;
  for (const char* n : {"Ana", "Beto", "Caro", "Dani", "Eva", "Fito", "Gabi"}) {
    Json e = entrada(n, "Tema");
    e["channel"] = e["uploader"] = n;
    es.push_back(e);
  }
  Json ref = entrada("Hugo", "Tema", "reference");
  // The reference shares its channel with the song dropped for its voice, yet it stays.
  ref["channel"] = "Ana";
  es.push_back(ref);
  std::vector<std::string> avisos;
  gabrisol::Pool kept;
  const std::string salida = prueba::salida_de([&] {
    kept = gabrisol::_enrich(pool_de(es), {{"avoid", {"voz femenina", "metal"}}, {"wants", {"pop"}}}, avisos);
  });
  EXPECT_EQ(ids(kept), (std::vector<std::string>{"Beto", "Caro", "Dani", "Eva", "Gabi", "Hugo"}));
  // Beto, Caro, Dani and Eva are the four unverified. They are kept, and counted in the notice of
  // each law because neither could be judged.
  EXPECT_EQ(avisos, (std::vector<std::string>{
                        "1 descartada(s) por voz femenina; 4 sin verificar (se revisan al Analizar)",
                        "1 descartada(s) por género (pop, metal = ley); 4 sin verificar (se revisan al Analizar)"}));
  // One request per artist serves both laws, and the reference's channel adds no second request
  // for Ana.
  EXPECT_EQ(s.artistas, (std::vector<std::string>{"Ana", "Beto", "Caro", "Dani", "Eva", "Fito", "Gabi"}));
  EXPECT_EQ(salida.rfind("Verificando artistas (MusicBrainz)…\n", 0), 0u) << salida;
}

TEST(Artistas, LetraEvitadaJustoEnElUmbralSeQueda) {
  // The rows below are built around 0.45. If the configured threshold changes, this fails first
  // and says why.
  ASSERT_EQ(config::KNOWLEDGE().at("avoid_lyrics_threshold").get<double>(), 0.45);
  prueba::Carpeta xdg{"gabrisol-xdg"};
  prueba::Entorno e1{"XDG_DATA_HOME", xdg.ruta().string()};
  Servicios s;
  s.letras = {{"Tema igual", "letra igual"}, {"Tema encima", "letra encima"}, {"Tema ref", "letra encima"}};
  ConModelo m({0, 0, 0, 1});
  // With the avoided text on the first axis, a row's first component is its raw cosine: −0.1
  // becomes 0.45 and −0.09 becomes 0.455.
  m.m->poner("tristeza", {1, 0, 0, 0});
  // A row whose similarity to the avoided text is 0.45 exactly, as the model's rows come out.
  m.m->poner("letra igual", {-0.1f, 0x1.fd6efep-1f, 0x1.c7dddp-13f, 0});
  m.m->poner("letra encima", {-0.09f, static_cast<float>(std::sqrt(1 - 0.09 * 0.09)), 0, 0});
  const auto a = jorvalin::embed({"tristeza"}, m.fuente()),
             b = jorvalin::embed({"letra igual", "letra encima"}, m.fuente());
  // Checks the premise with exact equality. A rounding difference in the last bit would put the
  // song on one side of the threshold and the test would no longer cover the edge.
  ASSERT_EQ(jorvalin::cos(a->vector_fila(0), b->vector_fila(0)), 0.45);
  ASSERT_GT(jorvalin::cos(a->vector_fila(0), b->vector_fila(1)), 0.45);

  const auto pool = pool_de({entrada("igual", "Artista - Tema igual"), entrada("encima", "Artista - Tema encima"),
                             entrada("nada", "Artista - Tema nada"), entrada("ref", "Artista - Tema ref", "reference")});
  std::vector<std::string> avisos;
  gabrisol::Pool kept;
  prueba::salida_de([&] { kept = gabrisol::_enrich(pool, {{"avoid", {"tristeza"}}}, avisos, m.fuente()); });
  // "encima" goes, "ref" stays with the very same lyrics because it is a reference, and "nada"
  // stays because there are no lyrics to judge.
  EXPECT_EQ(ids(kept), (std::vector<std::string>{"igual", "nada", "ref"}));
  EXPECT_EQ(kept[0]->_lyrics, "letra igual");
  // Lyrics that were not found leave the field unset instead of storing an empty text.
  EXPECT_FALSE(kept[1]->_lyrics);
  EXPECT_TRUE(avisos.empty());
  EXPECT_TRUE(s.artistas.empty());  // no voice or genre law: no artist asked
}

}  // namespace
