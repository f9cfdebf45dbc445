// The candidate pool over a scripted source, and the metadata laws without a text model.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

#include "gabrisol/gabrisol.h"

namespace {

using gabrisol::Json;

// Builds a source entry without an "origin", since assigning one is the job of the pool. The
// default 200 seconds lies within the accepted durations, so a test changes only the field it is
// about.
Json entrada(const std::string& id, const std::string& query, double dur = 200, long long vistas = 1000,
             const std::string& title = "") {
  return {{"id", id}, {"title", title.empty() ? "Song " + id : title}, {"uploader", "Canal"}, {"channel", "Canal"},
          {"url", "u/" + id}, {"duration", dur}, {"view_count", vistas}, {"query", query}};
}

// Answers by text; records what was asked.
class Guion : public dovenila::MusicSource {
 public:
  std::map<std::string, Json> busquedas, mixes;
  // Guards both request logs, because mixes can be asked for from several threads. The scripted
  // maps are filled before the call under test and only read during it: each operator[] lookup
  // follows a count() check, so it inserts nothing.
  std::mutex m;
  std::vector<std::pair<std::vector<std::string>, int>> pedidas;
  std::vector<std::pair<std::string, int>> mix_pedidos;
  bool fallar_busqueda = false;
  std::atomic<int> mixes_terminados{0};

  Json search_metadata(const std::vector<std::string>& queries, int per_query) override {
    {
      std::lock_guard l(m);
      pedidas.emplace_back(queries, per_query);
    }
    // Reference lookups ask for 5 results per query and still succeed; only the main search fails.
    // The request is logged before the throw.
    if (fallar_busqueda && per_query != 5) throw std::runtime_error("sin biblioteca");
    Json r = Json::array();
    // Results are joined in query order without removing repeats, and a query with no script adds
    // nothing, so merging is left to the caller.
    for (const auto& q : queries)
      if (busquedas.count(q))
        for (auto e : busquedas[q]) r.push_back(e);
    return r;
  }
  Json mix_entries(const std::string& id, int n) override {
    {
      std::lock_guard l(m);
      mix_pedidos.emplace_back(id, n);
    }
    // The delay keeps mixes running while the main search fails, so a caller that rethrew without
    // waiting would be caught with unfinished tasks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++mixes_terminados;
    return mixes.count(id) ? mixes[id] : Json::array();
  }
};

// Flattens the pool to "id:origin" strings, so one comparison checks membership, order and origin
// together.
std::vector<std::string> ids(const gabrisol::Pool& p) {
  std::vector<std::string> r;
  for (const auto& c : p) r.push_back(c->e["id"].get<std::string>() + ":" + c->e["origin"].get<std::string>());
  return r;
}

// "uno" skips the live take and resolves to R, "dos" resolves to R as well, and "tres" finds only
// a 30-second video, which counts as no result. R then enters once as a reference. S1 turns up in
// both the mix and the searches and stays a mix entry, which leaves S2 as the only search entry.
TEST(Reunir, OrigenMasConfiableEnElPrimerSitio) {
  Guion s;
  // Two references resolve to one video; a live take is never a reference match.
  s.busquedas["uno song"] = {entrada("L", "uno song", 200, 9, "Uno (Live)"), entrada("R", "uno song")};
  s.busquedas["dos song"] = {entrada("R", "dos song")};
  s.busquedas["tres song"] = {entrada("X", "tres song", 30)};
  s.mixes["R"] = {entrada("M1", "mix:R"), entrada("S1", "mix:R")};
  const Json brief = {{"references", {" uno ", "dos", "tres", "  "}}};
  // The script takes its keys from the same query builder the pool uses, so the test holds
  // whatever the query wording is. Each answer repeats S1 to exercise the removal of duplicates.
  for (const auto& q : gabrisol::build_queries_v2(brief))
    s.busquedas[q] = {entrada("S1", q), entrada("R", q), entrada("S2", q), entrada("S1", q)};
  std::vector<std::string> avisos;
  const auto pool = gabrisol::_gather(brief, s, avisos);
  EXPECT_EQ(ids(pool), (std::vector<std::string>{"R:reference", "M1:mix", "S1:mix", "S2:search"}));
  EXPECT_EQ(pool[2]->e["query"], "mix:R");
  EXPECT_EQ(avisos, (std::vector<std::string>{"referencia sin resultados: tres"}));
  // Two calls reach the source: one batch with the reference lookups, blank ones dropped and the
  // rest trimmed, then one batch with the main queries.
  ASSERT_EQ(s.pedidas.size(), 2u);
  EXPECT_EQ(s.pedidas[0], (std::pair<std::vector<std::string>, int>{{"uno song", "dos song", "tres song"}, 5}));
  // Both references lead to R, and its mix is requested once for each of them; the repeated
  // entries are merged afterwards.
  EXPECT_EQ(s.mix_pedidos, (std::vector<std::pair<std::string, int>>{{"R", 25}, {"R", 25}}));
  EXPECT_FALSE(s.busquedas["uno song"][1].contains("origin"));
}

// The amount asked per query falls as queries grow and rises with depth: two queries ask for 120
// each at depth 1 and 240 at depth 2, while twelve queries ask for 30 each. A zero in por_mix
// marks a brief without references, which must produce the notice instead of a mix request.
TEST(Reunir, CantidadesPorConsultaYProfundidad) {
  struct Caso {
    Json brief;
    int depth;
    std::size_t n_queries;
    int per_query;
    int por_mix;
  };
  const Caso casos[] = {
      {Json::object(), 1, 2, 120, 0},
      {Json::object(), 2, 2, 240, 0},
      {{{"wants", {"a", "b", "c"}}, {"language", "inglés"}, {"era", "80s"}, {"popularity", "hits"}}, 1, 12, 30, 0},
      {{{"references", {"uno"}}}, 2, 2, 240, 50},
  };
  for (const auto& c : casos) {
    Guion s;
    s.busquedas["uno song"] = {entrada("R", "uno song")};
    std::vector<std::string> avisos;
    gabrisol::_gather(c.brief, s, avisos, c.depth);
    // The main search is the last call in both kinds of case; with references, the lookup of 5
    // results comes before it.
    const auto& ultima = s.pedidas.back();
    EXPECT_EQ(ultima.first.size(), c.n_queries) << c.brief.dump();
    EXPECT_EQ(ultima.second, c.per_query) << c.brief.dump();
    if (c.por_mix) {
      ASSERT_EQ(s.mix_pedidos.size(), 1u);
      EXPECT_EQ(s.mix_pedidos[0].second, c.por_mix);
      EXPECT_EQ(s.pedidas.front().second, 5);
    } else {
      EXPECT_EQ(avisos.front(), "sin referencias — agrega una canción o artista para mejores resultados");
    }
  }
}

// Six references resolve to six different videos, so there are mixes to fetch when the main search
// throws. The error must reach the caller only after the started mixes end, since they use the
// local source object.
TEST(Reunir, ErrorDeLaFuenteTrasTerminarLasTareas) {
  Guion s;
  s.fallar_busqueda = true;
  Json refs = Json::array();
  for (int i = 0; i < 6; ++i) {
    const std::string r = "r" + std::to_string(i);
    refs.push_back(r);
    s.busquedas[r + " song"] = {entrada("V" + std::to_string(i), r + " song")};
  }
  std::vector<std::string> avisos;
  EXPECT_THROW(gabrisol::_gather({{"references", refs}}, s, avisos), std::runtime_error);
  // Every task handed out before the failure ran to its end.
  EXPECT_EQ(s.mixes_terminados.load(), static_cast<int>(s.mix_pedidos.size()));
  // Without this lower bound the equality above would also hold with no mix started at all, as 0
  // equals 0.
  EXPECT_GE(s.mix_pedidos.size(), 3u);
}

gabrisol::Pool pool_de(const std::vector<Json>& es) {
  gabrisol::Pool p;
  // Entries are copied so that a missing origin can be filled in as "search"; one that is already
  // set, such as "reference", is kept.
  for (auto e : es) {
    auto c = std::make_shared<gabrisol::Candidata>();
    if (!e.contains("origin")) e["origin"] = "search";
    c->e = e;
    p.push_back(c);
  }
  return p;
}

// The reference breaks the duration and version laws and still passes, because references are
// exempt. Durations of 90 and 480 pass while 89 and 481 fail, so both limits are inclusive. An
// avoided word matches inside another ("Palabraprohibida"), but an avoided genre matches whole
// words only: "Mi Rock song" goes and "Rockero" stays. The blank avoid entry matches nothing.
TEST(Filtrar, LeyesEnOrdenYConteos) {
  auto ref = entrada("ref", "r", 30, 1, "Canción (Live) en vivo karaoke");
  ref["origin"] = "reference";
  const auto pool = pool_de({
      ref,
      entrada("d89", "q", 89), entrada("d90", "q", 90), entrada("d480", "q", 480), entrada("d481", "q", 481),
      entrada("live", "q", 200, 1, "Song (Live)"), entrada("inst", "q", 200, 1, "Song INSTRUMENTAL"),
      entrada("evit", "q", 200, 1, "Palabraprohibida"), entrada("rock", "q", 200, 1, "Mi Rock song"),
      entrada("rockero", "q", 200, 1, "Rockero"),
  });
  const Json brief = {{"vocal", "vocal"}, {"avoid", {"prohibida", "rock", "   "}}};
  std::vector<std::string> avisos;
  testing::internal::CaptureStdout();
  const auto f = gabrisol::_filter(pool, brief, avisos);
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"ref:reference", "d90:search", "d480:search", "rockero:search"}));
  EXPECT_TRUE(f.near_misses.empty());
  // Comparing dumps also fixes the order of the keys. The laws that dropped nothing stay here as
  // zeros but are left out of the printed line.
  EXPECT_EQ(f.drops.dump(), Json({{"versión", 1}, {"instrumental", 1}, {"duración", 2}, {"avoid", 1}, {"género", 1},
                                  {"hits", 0}, {"idioma", 0}})
                                .dump());
  EXPECT_EQ(salida, "Filtros: versión −1, instrumental −1, duración −2, avoid −1, género −1\n");
  EXPECT_TRUE(avisos.empty());
  for (const auto& c : f.kept) EXPECT_FALSE(c->_emb);  // no model here
}

// An official upload needs 500,000 views and any other 2,000,000, so a and c miss by one view. b
// and d reach their floors exactly and then fail on language; e passes both laws thanks to the
// Hebrew word in its title.
TEST(Filtrar, HitsCercanasConSuMotivo) {
  const auto pool = pool_de({
      entrada("a", "q", 200, 499999, "A (Official Video)"), entrada("b", "q", 200, 500000, "B (Official Video)"),
      entrada("c", "q", 200, 1999999, "C"), entrada("d", "q", 200, 2000000, "D"),
      entrada("e", "q", 200, 2000000, "Canción שיר"),
  });
  std::vector<std::string> avisos;
  testing::internal::CaptureStdout();
  const auto f = gabrisol::_filter(pool, {{"popularity", "hits"}, {"language", "hebreo"}}, avisos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filtros: hits −2, idioma −2\n");
  EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"e:search"}));
  // The hits misses come before the language ones, whatever their place in the pool. Titles a and
  // c lack Hebrew too, but each candidate carries a single reason, that of the first law it fails.
  ASSERT_EQ(ids(f.near_misses), (std::vector<std::string>{"a:search", "c:search", "b:search", "d:search"}));
  EXPECT_EQ(f.near_misses[0]->_nm, "no verificada como hit (499,999 vistas)");
  EXPECT_EQ(f.near_misses[1]->_nm, "no verificada como hit (1,999,999 vistas, canal no oficial)");
  EXPECT_EQ(f.near_misses[2]->_nm, "idioma hebrew no confirmado en el título");
  EXPECT_EQ(f.near_misses[2]->_nm_reason, "idioma");
  EXPECT_EQ(f.near_misses[0]->_nm_reason, "hits");
  EXPECT_EQ(avisos, (std::vector<std::string>{"2 descartada(s) por hits = ley (piso 500,000 vistas + subida oficial)"}));
}

// Without a model the language law drops neither candidate and only leaves notices: one for a
// known language, a second when the name is not recognised, and none when it is empty.
TEST(Filtrar, SinModeloIdiomaAproximado) {
  const auto pool = pool_de({entrada("a", "q"), entrada("b", "q")});
  struct Caso {
    const char* idioma;
    std::vector<std::string> avisos;
  };
  const Caso casos[] = {
      {"inglés", {"filtro de idioma 'english' aproximado (sin modelo de embeddings)"}},
      {"swahili",
       {"filtro de idioma 'swahili' aproximado (sin modelo de embeddings)",
        "idioma 'swahili' no reconocido — filtro aproximado"}},
      {"", {}},
  };
  for (const auto& c : casos) {
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const auto f = gabrisol::_filter(pool, {{"language", c.idioma}}, avisos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filtros: nada\n");
    EXPECT_EQ(f.kept.size(), 2u);
    EXPECT_EQ(avisos, c.avisos) << c.idioma;
  }
}

// The cases sit on both sides of the first separator, 999 and 1,000, and include a number with two
// groups.
TEST(Filtrar, Miles) {
  const std::pair<long long, const char*> casos[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}};
  for (const auto& [n, t] : casos) EXPECT_EQ(gabrisol::miles(n), t);
}

}  // namespace
