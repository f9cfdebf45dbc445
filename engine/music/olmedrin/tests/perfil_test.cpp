// The profile file: when it is made, its exact text, the embedding cap, what an unreadable one
// does, and the likes per event type.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "herramientas/archivos.h"
#include "olmedrin/olmedrin.h"
#include "olmedrin/tests/bytes.h"
#include "plataforma/archivos.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using olmedrin::Json;

using olmedrin_prueba::bytes;

// The embedder answering `fila` for every text, remembering the texts it was given.
struct Embedder {
  // One inner list per call, so its size counts batches and its contents show the exact texts.
  std::vector<std::vector<std::string>> llamadas;
  // `fila` is copied into the lambda, but `this` is held by pointer, so the object must live as
  // long as the hook is in use.
  explicit Embedder(std::vector<float> fila) {
    olmedrin::embed() = [this, fila](const std::vector<std::string>& t) {
      llamadas.push_back(t);
      // One row per text, as many as were asked for, so every event of a batch gets a vector.
      return std::optional<olmedrin::Matriz>(olmedrin::Matriz(t.size(), fila));
    };
  }
  ~Embedder() { olmedrin::embed() = nullptr; }
};

// No embedder is installed here, so events are stored without "emb" unless a test creates an
// `Embedder` itself.
class Perfil : public ::testing::Test {
 protected:
  prueba::Carpeta dir{"olmedrin-perfil"};
  // The two folders above the file do not exist at first; tests that write the file by hand must
  // create them.
  fs::path ruta = dir / "datos" / "caldovia" / "taste_profile.json";
};

TEST_F(Perfil, AnEmptyBatchCreatesNothingAndTheFirstRecordMakesFolderAndFile) {
  olmedrin::record_shown(Json::array(), Json::object(), ruta);
  // A null batch counts as an empty one.
  olmedrin::record_shown(nullptr, Json::object(), ruta);
  EXPECT_FALSE(fs::exists(dir / "datos"));
  // Loading a missing profile answers the empty one in memory and, as the next line checks, leaves
  // the disk alone.
  EXPECT_EQ(olmedrin::_load(ruta), (Json{{"version", 1}, {"events", Json::array()}, {"votes", Json::object()}}));
  EXPECT_FALSE(fs::exists(dir / "datos"));

  Embedder emb({1.0f, 0.0f});
  // The second link lacks a channel and the third an id too; both are still recorded, with "" in
  // those fields.
  const Json links = {{{"id", "a"}, {"title", "Uno"}, {"channel", "Canal"}}, {{"id", "b"}, {"title", "Dos"}}, {{"title", "Tres"}}};
  olmedrin::record_shown(links, Json{{"language", "Español"}, {"wants", {"algo de salsa", "bachata"}}}, ruta);
  ASSERT_EQ(emb.llamadas.size(), 1u);  // one call for the batch
  // The embedded text is title, blank, channel, and the blank stays when there is no channel.
  EXPECT_EQ(emb.llamadas[0], (std::vector<std::string>{"Uno Canal", "Dos ", "Tres "}));
  // Parsed straight from the file rather than through `_load`, so any repair done while loading
  // cannot hide what was written.
  const Json d = herramientas::cargar(plataforma::leer_texto(ruta));
  ASSERT_EQ(d["events"].size(), 3u);
  EXPECT_EQ(d["votes"], Json::object());
  for (const Json& ev : d["events"]) {
    EXPECT_EQ(ev["kind"], "shown");
    EXPECT_EQ(ev["weight"], 0.0);
    EXPECT_EQ(ev["language"], "Español");
    // Genres are drawn out of the free wishes: "algo de salsa" yields "salsa". The wishes
    // themselves are joined with a blank into one text.
    EXPECT_EQ(ev["genres"], (Json{"salsa", "bachata"}));
    EXPECT_EQ(ev["wants"], "algo de salsa bachata");
    EXPECT_TRUE(ev["ts"].is_number_integer());
  }
  EXPECT_EQ(d["events"][1]["channel"], "");
  EXPECT_EQ(d["events"][2]["id"], "");
}

// Pins key order, spacing, escapes and number format, so any change in how the profile is written
// shows up here.
TEST_F(Perfil, GoldenText) {
  // Vectors are stored with five decimals: 0.1234567 becomes 0.12346. The first value is the
  // smallest that survives, written as 1e-05.
  Embedder emb({1e-5f, 0.0f, 0.1234567f});
  // The null stability is left out of the event, while "bpm" and "clap_emb" are kept. The title
  // checks that non-ASCII text is escaped, the emoji as a surrogate pair.
  const Json cand = {{"id", "a"}, {"title", "Canción 🎵"}, {"bpm", 120}, {"tempo_stability", nullptr}, {"clap_emb", {0.5, -0.25}}};
  olmedrin::record_analyzed(Json::array({cand}), Json{{"event_type", "boda"}}, ruta);
  // The time of recording changes with each run, so it is set to 0 before the comparison.
  const std::string texto = std::regex_replace(bytes(ruta), std::regex("\"ts\": [0-9]+"), "\"ts\": 0");
  EXPECT_EQ(texto,
            "{\"version\": 1, \"events\": [{\"kind\": \"analyzed\", \"weight\": 1.0, \"id\": \"a\", "
            "\"title\": \"Canci\\u00f3n \\ud83c\\udfb5\", \"channel\": \"\", \"event_type\": \"boda\", \"language\": \"\", "
            "\"genres\": [], \"wants\": \"\", \"ts\": 0, \"bpm\": 120, \"clap_emb\": [0.5, -0.25], "
            "\"emb\": [1e-05, 0.0, 0.12346]}], \"votes\": {}}");
}

TEST_F(Perfil, VotesAsAListBecomeAnObjectAndUnknownKeysStay) {
  fs::create_directories(ruta.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next line reads it.
  std::ofstream(ruta) << R"({"version": 1, "events": [{"kind": "shown", "id": "x", "mio": [1]}, 7], "votes": [], "otro": {"k": "v"}})";
  // Recording loads the whole profile, appends and saves it again, which is where a key unknown to
  // the program could get lost.
  olmedrin::record_shown(Json::array({Json{{"id", "y"}}}), Json::object(), ruta);
  const Json d = olmedrin::_load(ruta);
  EXPECT_EQ(d["votes"], Json::object());
  EXPECT_EQ(d["otro"], (Json{{"k", "v"}}));
  ASSERT_EQ(d["events"].size(), 3u);
  EXPECT_EQ(d["events"][0]["mio"], Json::array({1}));
  EXPECT_EQ(d["events"][1], 7);  // kept, though not an event
  EXPECT_EQ(d["events"][2]["id"], "y");
  EXPECT_FALSE(d["events"][2].contains("emb"));  // no embedder
}

// The limit is 500 events with vectors. Here 501 have one, so the oldest of them, "0", loses its
// vector but remains as an event.
TEST_F(Perfil, TheCapStripsOnlyTheOldestEmbedded) {
  Json d{{"version", 1}, {"events", Json::array()}, {"votes", Json::object()}};
  d["events"].push_back(Json{{"id", "viejo"}, {"bpm", 90}});
  // An empty list and a null do not count as vectors, so this event is neither counted nor
  // stripped.
  d["events"].push_back(Json{{"id", "vacio"}, {"emb", Json::array()}, {"clap_emb", nullptr}});
  // An audio vector alone is enough to count towards the limit.
  d["events"].push_back(Json{{"id", "0"}, {"clap_emb", {0.1}}, {"bpm", 100}});
  for (int i = 1; i <= 500; ++i) d["events"].push_back(Json{{"id", std::to_string(i)}, {"emb", {0.1, 0.2}}});
  olmedrin::_save(d, ruta);
  EXPECT_FALSE(d["events"][2].contains("clap_emb"));  // the caller's object too
  const Json leido = olmedrin::_load(ruta);
  // 2 without vectors, 1 stripped and 500 intact: the limit never removes events.
  ASSERT_EQ(leido["events"].size(), 503u);
  EXPECT_EQ(leido["events"][0], (Json{{"id", "viejo"}, {"bpm", 90}}));
  EXPECT_EQ(leido["events"][1]["emb"], Json::array());
  EXPECT_EQ(leido["events"][2], (Json{{"id", "0"}, {"bpm", 100}}));
  EXPECT_EQ(leido["events"][3]["emb"], (Json{0.1, 0.2}));
  EXPECT_EQ(leido["events"][502]["emb"], (Json{0.1, 0.2}));
}

TEST_F(Perfil, AnUnreadableProfileIsNeverOverwritten) {
  // In order: another version, a text cut off midway, a byte that is not UTF-8, a list at the top,
  // and events of the wrong type.
  const std::string casos[] = {
      R"({"version": 2, "events": [], "votes": {}})",
      R"({"version": 1, "events": [{"kind": "liked", "id": "a", "weight": 2.0, "emb": [1.0)",
      std::string("{\"version\": 1, \"events\": [], \"votes\": {\"a\": {\"vote\": \"disliked\", \"title\": \"\xff\"}}}"),
      R"([{"version": 1}])",
      R"({"version": 1, "events": {}, "votes": {"a": {"vote": "disliked"}}})",
  };
  Embedder emb({1.0f});
  for (const std::string& texto : casos) {
    fs::create_directories(ruta.parent_path());
    // Removes the copy left by the previous case, so the one compared below must come from this
    // round's reset.
    fs::remove(ruta.string() + ".ilegible");
    std::ofstream(ruta, std::ios::binary | std::ios::trunc) << texto;
    // The recorders return quietly without writing, whereas `forget` throws; the program turns
    // that exception into its message.
    olmedrin::record_shown(Json::array({Json{{"id", "b"}}}), Json::object(), ruta);
    olmedrin::record_analyzed(Json::array({Json{{"id", "b"}}}), Json::object(), ruta);
    EXPECT_THROW(olmedrin::forget("a", ruta), olmedrin::PerfilIlegible);
    EXPECT_EQ(bytes(ruta), texto);
    EXPECT_EQ(olmedrin::_load(ruta)["events"], Json::array());
    // The last case holds a well-formed dislike, yet nothing is blacklisted: an unreadable profile
    // is taken as empty in full, not in part.
    EXPECT_TRUE(olmedrin::blacklist_ids(ruta).empty());
    EXPECT_EQ(olmedrin::score_links(Json::array({Json{{"id", "a"}}}), Json::object(), ruta), (Json{{"a", 0.5}}));
    EXPECT_EQ(olmedrin::score_audio(Json::array({Json{{"id", "a"}, {"clap_emb", {1.0}}}}), Json::object(), ruta),
              (Json{{"a", 0.0}}));
    // Reset is the way out: it sets the old bytes aside under ".ilegible" and then writes a fresh
    // profile.
    olmedrin::reset(ruta);
    EXPECT_EQ(bytes(ruta.string() + ".ilegible"), texto);
    EXPECT_EQ(bytes(ruta), R"({"version": 1, "events": [], "votes": {}})");
  }
}

TEST_F(Perfil, ResetWithoutAProfileWritesAFreshOneAndKeepsNoCopy) {
  olmedrin::reset(ruta);
  EXPECT_EQ(bytes(ruta), R"({"version": 1, "events": [], "votes": {}})");
  olmedrin::record_shown(Json::array({Json{{"id", "b"}}}), Json::object(), ruta);
  // This profile can be read, so it is replaced without a copy; its events are gone for good.
  olmedrin::reset(ruta);
  EXPECT_EQ(olmedrin::_load(ruta)["events"], Json::array());
  EXPECT_FALSE(fs::exists(ruta.string() + ".ilegible"));
}

TEST_F(Perfil, LikesPerEventType) {
  EXPECT_EQ(olmedrin::taste_confidence("boda", ruta), 0);
  // Ids start at "0" in each batch, so the same ids come back under different event types.
  auto entradas = [](int n) {
    Json r = Json::array();
    for (int i = 0; i < n; ++i) r.push_back(Json{{"id", std::to_string(i)}});
    return r;
  };
  olmedrin::record_events("applied", entradas(4), Json{{"event_type", "boda"}}, ruta);
  EXPECT_EQ(olmedrin::taste_confidence("boda", ruta), 0);  // applied events never count
  olmedrin::record_events("liked", entradas(3), Json{{"event_type", "boda"}}, ruta);
  olmedrin::record_events("liked", entradas(6), Json{{"event_type", "bautizo"}}, ruta);
  // An event without a type is stored under "", which the query for "" below finds as a type of
  // its own.
  olmedrin::record_events("liked", entradas(1), Json::object(), ruta);
  EXPECT_EQ(olmedrin::taste_confidence("boda", ruta), 3);
  EXPECT_EQ(olmedrin::taste_confidence("", ruta), 1);
  // 3 + 6 + 1 = 10. Events are counted, not songs, since the batches hold just six different ids.
  EXPECT_EQ(olmedrin::taste_confidence("cumpleanos", ruta), 10);  // none of its own: all likes
}

}  // namespace
