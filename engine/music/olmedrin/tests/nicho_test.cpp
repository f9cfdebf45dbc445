// The niche of a brief and the taste scores, with chosen vectors for the texts.
#include <gtest/gtest.h>

#include <map>

#include "config/tablas.h"
#include "olmedrin/olmedrin.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using olmedrin::Json;

// Unit vectors by the title (the text up to its first blank): "Uno" e1, "Dos" e2, "Tres" e3,
// anything else e4. Counts its calls.
struct Embedder {
  // Counts calls, not texts: a batch of two titles adds one.
  int llamadas = 0;
  // The constructor puts a lambda holding `this` in the process-wide hook, so the object must stay
  // in place until the destructor empties the hook again.
  Embedder() {
    olmedrin::embed() = [this](const std::vector<std::string>& textos) {
      ++llamadas;
      static const std::map<std::string, int> eje = {{"Uno", 0}, {"Dos", 1}, {"Tres", 2}};
      olmedrin::Matriz m;
      for (const std::string& t : textos) {
        std::vector<float> v(4, 0.0f);
        // A text with no blank is looked up whole, because `find` then gives npos. "Uno Canal" is
        // cut to "Uno", so the channel never changes the vector.
        const auto it = eje.find(t.substr(0, t.find(' ')));
        // With one 1 per vector, two texts have cosine 1 on the same axis and 0 otherwise, which
        // lets the tests below compare scores exactly.
        v[it == eje.end() ? 3 : it->second] = 1.0f;
        m.push_back(v);
      }
      return std::optional<olmedrin::Matriz>(m);
    };
  }
  // Without this the hook would keep a lambda pointing at a destroyed object, and a later test
  // would inherit an embedder it did not ask for.
  ~Embedder() { olmedrin::embed() = nullptr; }
};

// An empty channel leaves the key out altogether, so these songs also exercise records without a
// channel.
Json cancion(const std::string& id, const std::string& title, const std::string& channel = "") {
  Json e{{"id", id}, {"title", title}};
  if (!channel.empty()) e["channel"] = channel;
  return e;
}

// Each test gets its own folder and a fresh embedder. `dir` has to be declared before `ruta`,
// whose initial value is built from it.
class Nicho : public ::testing::Test {
 protected:
  prueba::Carpeta dir{"olmedrin-nicho"};
  Embedder emb;
  int n = 0;
  fs::path ruta = dir / "inicial" / "taste_profile.json";
  // A fresh profile path.
  fs::path nueva() { return ruta = dir / std::to_string(n++) / "taste_profile.json"; }
  // Records a batch of one event in the current profile; calls add up there until `nueva` moves
  // `ruta` to another file.
  void registrar(const std::string& kind, const Json& entrada, const Json& brief) {
    olmedrin::record_events(kind, Json::array({entrada}), brief, ruta);
  }
  // Scores a single link and picks its number out of the answer, which is an object keyed by id.
  double link(const Json& entrada, const Json& brief) {
    return olmedrin::score_links(Json::array({entrada}), brief, ruta)[entrada["id"].get<std::string>()].get<double>();
  }
};

// Goes from no profile to a scored one and back to no model. Neutral is 0.5 for links but 0.0 for
// audio.
TEST_F(Nicho, WithoutHistoryOrModelEveryScoreIsNeutral) {
  const Json links = {cancion("a", "Uno"), cancion("b", "Dos")};
  EXPECT_EQ(olmedrin::score_links(links, Json::object(), ruta), (Json{{"a", 0.5}, {"b", 0.5}}));
  EXPECT_EQ(olmedrin::score_audio(Json{{{"id", "a"}, {"clap_emb", {1.0}}}}, Json::object(), ruta), (Json{{"a", 0.0}}));
  // The event has the same title as link "a", so if it counted, "a" would rise to 1.0.
  registrar("shown", cancion("s", "Uno"), Json::object());  // weight 0 never counts
  EXPECT_EQ(olmedrin::score_links(links, Json::object(), ruta), (Json{{"a", 0.5}, {"b", 0.5}}));
  // The first event that carries weight. "a" shares its axis and gets 1.0; "b" is orthogonal and
  // stays at 0.5, which fits (1 + cosine) / 2.
  registrar("analyzed", cancion("x", "Uno"), Json::object());
  const int antes = emb.llamadas;
  EXPECT_EQ(olmedrin::score_links(Json::array(), Json::object(), ruta), Json::object());
  EXPECT_EQ(olmedrin::score_audio(Json::array(), Json::object(), ruta), Json::object());
  EXPECT_EQ(emb.llamadas, antes);  // nothing to embed
  EXPECT_EQ(olmedrin::score_links(links, Json::object(), ruta), (Json{{"a", 1.0}, {"b", 0.5}}));
  // The history is still there and has just given "a" 1.0, so the fall to 0.5 comes from the
  // missing embedder alone.
  olmedrin::embed() = nullptr;
  EXPECT_EQ(olmedrin::score_links(links, Json::object(), ruta), (Json{{"a", 0.5}, {"b", 0.5}}));
}

// The events and the link have the same title, so the score tells whether an event survived the
// language filter: 1.0 if at least one did, 0.5 if none.
TEST_F(Nicho, LanguageIsALaw) {
  struct Caso {
    const char* brief;
    std::vector<const char*> eventos;
    double score;
  };
  const Caso casos[] = {
      {"español", {"english", "", "Klingon", "todos"}, 0.5},
      {"español", {"english", "Castellano"}, 1.0},
      {"", {"english"}, 1.0},
      {"cualquiera", {"Klingon"}, 1.0},
      {" klingon", {"KLINGON "}, 1.0},  // the user's words, case-blind
      {"Klingon", {"Vulcano", "hebreo", ""}, 0.5},
  };
  for (const Caso& c : casos) {
    // Events stay in the file, so without a new profile a match from one case would raise the
    // score of the next.
    nueva();
    for (const char* l : c.eventos) registrar("analyzed", cancion("x", "Uno", "C"), Json{{"language", l}});
    EXPECT_EQ(link(cancion("l", "Uno"), Json{{"language", c.brief}}), c.score) << c.brief;
  }
}

TEST_F(Nicho, GenreFamilyIsALaw) {
  // "salsa" and "cumbia" fold into one family, "polka" belongs to none and stands for itself, and
  // the number is skipped.
  EXPECT_EQ(olmedrin::_families(Json{"salsa", "cumbia", "polka", 3}), (std::set<std::string>{"tropical", "polka"}));
  EXPECT_TRUE(olmedrin::_families(nullptr).empty());
  std::set<std::string> familias;
  for (const auto& [g, f] : olmedrin::FAMILY()) familias.insert(f);
  // A genre added to the lexicon without a family makes the two sizes differ here.
  EXPECT_EQ(olmedrin::FAMILY().size(), config::GENRE_LEXICON().size());
  EXPECT_EQ(familias.size(), 11u);

  const Json salsa{{"wants", {"salsa"}}};
  struct Caso {
    Json evento;
    Json brief;
    double score;
  };
  // "una bachata" reaches a salsa brief through the shared family. An event with no genre is left
  // out when the brief names one, while a brief without genres accepts the rock event.
  const Caso casos[] = {
      {Json{{"wants", {"una bachata"}}}, salsa, 1.0},
      {Json{{"wants", {"rock"}}}, salsa, 0.5},
      {Json::object(), salsa, 0.5},
      {Json{{"wants", {"rock"}}}, Json::object(), 1.0},
  };
  for (const Caso& c : casos) {
    nueva();
    registrar("liked", cancion("x", "Uno"), c.evento);
    EXPECT_EQ(link(cancion("l", "Uno"), c.brief), c.score) << c.evento.dump() << c.brief.dump();
  }
  // A stored genre outside the families is a family of its own.
  nueva();
  registrar("liked", cancion("x", "Uno"), Json::object());
  // The genres are edited in memory and handed straight to `_scope`; nothing is saved, so the file
  // keeps its empty list.
  Json d = olmedrin::_load(ruta);
  d["events"][0]["genres"] = {"polka"};
  EXPECT_EQ(olmedrin::_scope(d["events"], salsa), Json::array());
  // One shared family is enough: "merengue" brings the event into the salsa niche in spite of
  // "polka".
  d["events"][0]["genres"] = {"polka", "merengue"};
  EXPECT_EQ(olmedrin::_scope(d["events"], salsa).size(), 1u);
}

// Unlike language and genre, the event type falls back to the whole history when no event has it.
// The three songs lie on different axes, so each score shows which events were used.
TEST_F(Nicho, EventTypeIsPreferred) {
  registrar("applied", cancion("b", "Uno"), Json{{"event_type", "boda"}});
  registrar("applied", cancion("c", "Dos"), Json{{"event_type", "cumple"}});
  registrar("applied", cancion("s", "Tres"), Json::object());
  EXPECT_EQ(link(cancion("l", "Dos"), Json{{"event_type", "boda"}}), 0.5);     // the wedding events only
  EXPECT_EQ(link(cancion("l", "Dos"), Json{{"event_type", "bautizo"}}), 1.0);  // none of its own: all
  EXPECT_EQ(link(cancion("l", "Tres"), Json::object()), 1.0);                   // "" matches ""
  EXPECT_EQ(link(cancion("l", "Dos"), Json::object()), 0.5);
}

TEST_F(Nicho, ContextsWeighAndChannelsBoost) {
  // A plain string is accepted as well as a list, and case and accents do not hinder the match.
  EXPECT_EQ(olmedrin::infer_contexts("Oración"), std::set<std::string>{"espiritual"});
  EXPECT_EQ(olmedrin::infer_contexts(Json{"unas FIESTAS", "balada"}), (std::set<std::string>{"fiesta", "emotivo"}));
  // Words match whole: "fiestaza" contains "fiesta" but gives no context, while the plural above
  // does.
  EXPECT_TRUE(olmedrin::infer_contexts(Json{"una fiestaza"}).empty());
  EXPECT_TRUE(olmedrin::infer_contexts(nullptr).empty());

  const Json fiesta{{"wants", {"música de fiesta"}}};
  struct Caso {
    Json evento;  // wants of the event's brief
    Json link;
    Json brief;
    double score;
  };
  // The numbers fit a cosine scaled by 0.4 when the event lacks the brief's context: (1 + 0.4) / 2
  // = 0.7. A known channel adds 0.1, giving 0.8, or 0.5 + 0.1 = 0.6 for the orthogonal "Dos". The
  // sum stops at 1.0, and a brief with no context scales nothing.
  const Caso casos[] = {
      {Json{{"wants", {"balada romántica"}}}, cancion("l", "Uno", "Otro"), fiesta, 0.7},
      {Json{{"wants", {"balada romántica"}}}, cancion("l", "Uno", "Canal"), fiesta, 0.8},  // boosted
      {Json::object(), cancion("l", "Uno", "Otro"), fiesta, 0.7},  // no context is another one
      {Json{{"wants", {"fiestas en la playa"}}}, cancion("l", "Uno", "Otro"), fiesta, 1.0},
      {Json{{"wants", {"fiestas en la playa"}}}, cancion("l", "Uno", "Canal"), fiesta, 1.0},  // capped
      {Json{{"wants", {"balada romántica"}}}, cancion("l", "Uno", "Otro"), Json{{"wants", {"algo bonito"}}}, 1.0},
      {Json{{"wants", {"balada"}}}, cancion("l", "Dos", "Canal"), fiesta, 0.6},
  };
  for (const Caso& c : casos) {
    nueva();
    registrar("liked", cancion("x", "Uno", "Canal"), c.evento);
    EXPECT_EQ(link(c.link, c.brief), c.score) << c.evento.dump() << " " << c.link.dump();
  }
  // An empty channel is never boosted, though niche events have one too.
  nueva();
  registrar("liked", cancion("x", "Uno"), Json{{"wants", {"balada"}}});
  EXPECT_EQ(link(cancion("l", "Uno"), fiesta), 0.7);
}

// The later value wins even when it is lower: "Uno" then "Dos" leaves 0.5, not the better 1.0. For
// audio, a second entry without a vector puts 0.0 over the first one's score.
TEST_F(Nicho, ARepeatedIdKeepsTheLaterValue) {
  registrar("liked", cancion("x", "Uno"), Json::object());
  EXPECT_EQ(olmedrin::score_links(Json{cancion("i", "Uno"), cancion("i", "Dos")}, Json::object(), ruta), (Json{{"i", 0.5}}));
  EXPECT_EQ(olmedrin::score_links(Json{cancion("i", "Dos"), cancion("i", "Uno")}, Json::object(), ruta), (Json{{"i", 1.0}}));
  registrar("analyzed", Json{{"id", "y"}, {"clap_emb", {1.0, 0.0}}}, Json::object());
  EXPECT_EQ(olmedrin::score_audio(Json{{{"id", "i"}, {"clap_emb", {1.0, 0.0}}}, {{"id", "i"}}}, Json::object(), ruta),
            (Json{{"i", 0.0}}));
}

TEST_F(Nicho, AudioScores) {
  registrar("analyzed", Json{{"id", "a"}, {"title", "Uno"}, {"clap_emb", {1.0, 0.0}}}, Json::object());
  registrar("applied", Json{{"id", "b"}, {"title", "Dos"}, {"clap_emb", {0.0, 1.0}}}, Json::object());
  // Kept in the file but never scored: an element that is not an event, a weight that is no
  // number, and vectors of another width.
  Json d = olmedrin::_load(ruta);
  d["events"].push_back(7);
  // Its vector equals that of entry "e" below, so "e" would score 1.0 if the text "3" were taken
  // as a weight.
  d["events"].push_back(Json{{"kind", "liked"}, {"weight", "3"}, {"clap_emb", {0.6, 0.8}}, {"emb", {0.0, 0.0, 0.0, 1.0}}});
  d["events"].push_back(Json{{"kind", "liked"}, {"weight", 2.0}, {"clap_emb", {0.6}}, {"emb", {1.0, 0.0}}});
  olmedrin::_save(d, ruta);
  // Scores fit the nearest event, not an average. "e" has cosine 0.6 with the first event and 0.8
  // with the second, so (1 + 0.8) / 2 = 0.9. "f" is opposite to the first and orthogonal to the
  // second, so 0.5. A missing, null or 3-wide vector gives 0.0.
  const Json entradas = {
      {{"id", "a"}, {"clap_emb", {1.0, 0.0}}}, {{"id", "b"}},   {{"id", "c"}, {"clap_emb", nullptr}},
      {{"id", "d"}, {"clap_emb", {1.0, 0.0, 0.0}}}, {{"id", "e"}, {"clap_emb", {0.6, 0.8}}}, {{"id", "f"}, {"clap_emb", {-1.0, 0.0}}},
  };
  EXPECT_EQ(olmedrin::score_audio(entradas, Json::object(), ruta),
            (Json{{"a", 1.0}, {"b", 0.0}, {"c", 0.0}, {"d", 0.0}, {"e", 0.9}, {"f", 0.5}}));
  // Two recorded events and the three added by hand: scoring passes over the odd ones without
  // removing them.
  EXPECT_EQ(olmedrin::_load(ruta)["events"].size(), 5u);
  // Text scores: "Otra" is the "3"-weighted event's vector alone; the 2-wide one is left out.
  EXPECT_EQ(link(cancion("l", "Otra"), Json::object()), 0.5);
  EXPECT_EQ(link(cancion("l", "Uno"), Json::object()), 1.0);
}

}  // namespace
