// The text normaliser, the whole-word match, the brief's laws, the genre verdict of tags and the
// artist and track of a title.
#include <gtest/gtest.h>

#include "config/config.h"
#include "ferunda/ferunda.h"

namespace {

using ferunda::Json;
using Lista = std::vector<std::string>;

// The argument is optional, and a missing text gives the same empty string as an empty one.
// Accents and the dot of "İ" go, and compatibility forms are opened up: the "ﬁ" ligature becomes
// two letters, "①" becomes 1. "ß" stays one letter, and two spaces stay two, which matters to the
// matching tested below.
TEST(Leyes, NormalisedText) {
  struct Caso {
    std::optional<std::string> s;
    std::string n;
  } casos[] = {
      {std::nullopt, ""},
      {"", ""},
      {"Señor İstanbul", "senor istanbul"},
      {"K²", "k2"},
      {"Reggaetón  Clásico", "reggaeton  clasico"},
      {"ﬁesta ＰＯＰ ①", "fiesta pop 1"},
      {"hip\u00a0hop", "hip hop"},
      {"Straße", "straße"},
      {"\u210d", "H"},                           // double-struck capital H: decomposed after lower-casing
      {"שָׁלוֹם", "שלום"},                        // vowel points dropped, letters kept
      {"Rock-n'Roll 2!", "rock-n'roll 2!"},
  };
  for (const auto& c : casos) EXPECT_EQ(ferunda::norm_text(c.s), c.n) << c.s.value_or("<none>");
}

// A term matches when no word character touches either end. Hyphen, slash and apostrophe end a
// word, so "k-pop" holds "pop"; the underscore and "ñ" belong to one, so "pop_rock" and "ñpop" do
// not match. A space inside the term stands for exactly one space: neither "hip-hop" nor "hip
// hop" with two spaces holds "hip hop".
TEST(Leyes, WholeWordMatch) {
  struct Caso {
    const char* texto;
    const char* term;
    bool esta;
  } casos[] = {
      {"boleros", "bolero", false}, {"rapper", "rap", false},   {"trap", "rap", false},
      {"pop_rock", "rock", false},  {"hip-hop", "hip hop", false}, {"hiphop", "hip hop", false},
      {"k-pop", "pop", true},       {"k-pop", "kpop", false},   {"pop/rock", "pop", true},
      {"pop/rock", "rock", true},   {"rock'n'roll", "rock", true}, {"tech house", "house", true},
      {"hip  hop", "hip hop", false}, {"ñpop", "pop", false},   {"pop", "pop", true},
  };
  for (const auto& c : casos) EXPECT_EQ(ferunda::palabra_entera(c.texto, c.term), c.esta) << c.texto << " / " << c.term;
}

TEST(Leyes, VoiceAndGenreLaws) {
  {
    // One brief goes through both readers: the vocal one takes out the entries it turns into laws
    // and returns the others in order, while the genre one reads the whole avoid list.
    const Json brief{{"avoid", {"voz femenina", "sin reggaeton", "letras tristes"}}};
    auto [laws, rest] = ferunda::vocal_gender_laws(brief);
    EXPECT_EQ(laws, (std::set<std::string>{"no_female"}));
    EXPECT_EQ(rest, (Lista{"sin reggaeton", "letras tristes"}));
    EXPECT_EQ(ferunda::genre_laws(brief).second, (Lista{"reggaeton"}));
  }
  // The word forms accepted are narrow: "man" makes a law, but "men", "males" and "women" do not.
  // Case is ignored, yet the accent in "femenína" prevents a match, unlike in the genre reader,
  // where "reggaetón" counts. An entry naming both sexes gives just no_female.
  struct Voz {
    const char* avoid;
    std::set<std::string> laws;
  } voces[] = {{"women", {}},        {"men", {}},           {"males", {}},
               {"man", {"no_male"}}, {"mujeres", {"no_female"}}, {"FEMALE VOCALS", {"no_female"}},
               {"femenína", {}},     {"male and female voices", {"no_female"}}, {"Hombres", {"no_male"}},
               {"human", {}}};
  for (const auto& v : voces) {
    auto [laws, rest] = ferunda::vocal_gender_laws(Json{{"avoid", {v.avoid}}});
    EXPECT_EQ(laws, v.laws) << v.avoid;
    // An entry either becomes a law or stays in the rest, so a single entry leaves one or none
    // behind.
    EXPECT_EQ(rest.size(), v.laws.empty() ? 1u : 0u) << v.avoid;
  }
  // Results follow the lexicon's order, not the brief's: "bachata", "salsa" comes back as salsa,
  // bachata. A genre both wanted and avoided is kept as avoided alone. Wanted entries are joined
  // by one space before the search, which is how "hip" and "hop" make "hip hop".
  struct Genero {
    Json brief;
    Lista want, avoid;
  } generos[] = {
      {Json{{"wants", {"salsa y bachata"}}, {"event_type", "boda"}}, {"salsa", "bachata"}, {}},
      {Json{{"wants", {"bachata", "salsa"}}}, {"salsa", "bachata"}, {}},
      {Json{{"wants", {"pop"}}, {"avoid", {"pop"}}}, {}, {"pop"}},
      {Json{{"wants", {"boleros"}}}, {}, {}},
      {Json{{"wants", {"Rock & Roll"}}}, {"rock"}, {}},
      {Json{{"wants", {"Hip-Hop"}}}, {}, {}},
      {Json{{"wants", {"K-Pop"}}}, {"pop"}, {}},
      {Json{{"wants", {"hip\u00a0hop"}}}, {"hip hop"}, {}},
      {Json{{"wants", {"hip  hop"}}}, {}, {}},
      {Json{{"wants", {"hip", "hop"}}}, {"hip hop"}, {}},            // across two entries
      {Json{{"event_type", "fiesta de reggaetón"}}, {"reggaeton"}, {}},  // the event type is wanted too
      {Json{{"avoid", {"reggaeton con voz femenina"}}}, {}, {"reggaeton"}},
      {Json::object(), {}, {}},
      // A null list is empty, a lone string one entry, a null text empty.
      {Json{{"wants", nullptr}, {"avoid", "salsa"}, {"event_type", nullptr}}, {}, {"salsa"}},
  };
  for (const auto& g : generos) {
    auto [want, avoid] = ferunda::genre_laws(g.brief);
    EXPECT_EQ(want, g.want) << herramientas::volcar(g.brief);
    EXPECT_EQ(avoid, g.avoid) << herramientas::volcar(g.brief);
  }
  // A lone string works for the vocal reader too, and the "sin" in front does not stop the word
  // from making a law.
  auto [laws, rest] = ferunda::vocal_gender_laws(Json{{"avoid", "sin mujeres"}});
  EXPECT_EQ(laws, (std::set<std::string>{"no_female"}));
  EXPECT_TRUE(ferunda::vocal_gender_laws(Json{{"avoid", nullptr}}).second.empty());
  // Other shapes are refused, not read character by character.
  EXPECT_THROW(ferunda::genre_laws(Json{{"wants", 3}}), std::invalid_argument);
  // One wrong element refuses the whole list, even after a good one.
  EXPECT_THROW(ferunda::vocal_gender_laws(Json{{"avoid", {"a", 1}}}), std::invalid_argument);
  // A null event type reads as empty text, but an empty array does not.
  EXPECT_THROW(ferunda::genre_laws(Json{{"event_type", Json::array()}}), std::invalid_argument);

  // The term is found despite its accent and the negation before it; this function tells whether a
  // genre is named, not whether it is wanted.
  EXPECT_TRUE(ferunda::has_genre_term("sin reggaetón"));
  EXPECT_FALSE(ferunda::has_genre_term("nada triste"));
  EXPECT_FALSE(ferunda::has_genre_term(""));
}

// The verdict has three values, none meaning that the tags do not decide. An avoided genre is
// checked first and drops the entry even beside a wanted one. Then a wanted genre gives "ok", and
// known genres without a wanted one give "drop". With just an avoid list, another known genre is
// enough for "ok". Tags such as "latin" name no genre, so they leave the verdict open.
TEST(Leyes, GenreFromTags) {
  using O = std::optional<std::string>;
  struct Caso {
    Lista want, avoid, tags;
    O verdict;
  } casos[] = {
      {{}, {"reggaeton"}, {"Reggaetón", "latin"}, "drop"},
      {{"salsa"}, {}, {"salsa", "tropical"}, "ok"},
      {{"salsa"}, {}, {"salsa", "pop"}, "ok"},
      {{"salsa"}, {"pop"}, {"salsa", "pop"}, "drop"},
      {{"salsa"}, {}, {"pop", "latin pop"}, "drop"},
      {{"salsa"}, {}, {"latin", "spanish"}, std::nullopt},
      {{"kpop"}, {}, {"k-pop"}, "drop"},
      {{}, {"metal"}, {"pop"}, "ok"},
      {{}, {}, {"pop"}, std::nullopt},
      {{"salsa"}, {"metal"}, {}, std::nullopt},
      {{"hip hop"}, {}, {"hip", "hop"}, std::nullopt},  // tags are never joined
  };
  for (const auto& c : casos) {
    std::string t;
    for (const auto& x : c.tags) t += x + ",";
    EXPECT_EQ(ferunda::genre_from_tags(c.tags, c.want, c.avoid), c.verdict) << t;
  }
}

// The title is cut at " - " with its spaces: the first piece is the artist, the last the track, so
// "A - B - C" gives A and C. A title with no cut is a track but not a candidate. The channel
// follows without its Topic ending, and repeats differing in case are dropped. A bracket runs to
// the first closing one of either kind, which is why "Song (Remix (2020)) Live" leaves "Song )
// Live". A blank channel still counts as present, so the uploader is not used.
TEST(Leyes, ArtistAndTrack) {
  using O = std::optional<std::string>;
  struct Caso {
    O title, channel, uploader;
    Lista candidatos;
    O track;
  } casos[] = {
      {"Artist - Song (Official Video) [HD]", "ArtistVEVO", {}, {"Artist", "Song", "ArtistVEVO"}, "Song"},
      {"Song", "Artist - Topic", {}, {"Artist"}, "Song"},
      {"Artist - Song", "Artist - Topic", {}, {"Artist", "Song"}, "Song"},
      {"Song", "Artist- Topic", {}, {"Artist"}, "Song"},
      {"Song", "Artist -- TOPIC", {}, {"Artist"}, "Song"},
      {"Song", "- Topic", {}, {}, "Song"},
      {"A - B - C", "Chan", {}, {"A", "C", "Chan"}, "C"},
      {"artist - ARTIST", "Artist", {}, {"artist"}, "ARTIST"},
      {"Song", {}, "Up", {"Up"}, "Song"},
      {"(Live) [Official]", {}, {}, {}, std::nullopt},
      {"Song (mixed]", {}, {}, {}, "Song"},
      {"Song (Remix (2020)) Live", {}, {}, {}, "Song ) Live"},
      {"Song", " \t ", "Up", {}, "Song"},
      {"Artist \u2013 Song", "X", {}, {"X"}, "Artist \u2013 Song"},
      {"Artist-Song", "X", {}, {"X"}, "Artist-Song"},
      {{}, {}, {}, {}, std::nullopt},
  };
  for (const auto& c : casos) {
    // A field without a value is left out of the entry instead of being set to null.
    Json e = Json::object();
    if (c.title) e["title"] = *c.title;
    if (c.channel) e["channel"] = *c.channel;
    if (c.uploader) e["uploader"] = *c.uploader;
    auto [candidatos, track] = ferunda::parse_artist_track(e);
    EXPECT_EQ(candidatos, c.candidatos) << herramientas::volcar(e);
    EXPECT_EQ(track, c.track) << herramientas::volcar(e);
  }
}

TEST(Leyes, GenreTables) {
  const Json& lexico = config::GENRE_LEXICON();
  // The counts are exact, so adding or removing a genre means updating them here as well.
  ASSERT_EQ(lexico.size(), 35u);
  EXPECT_EQ(lexico.front(), "salsa");
  EXPECT_EQ(lexico.back(), "mizrahit");
  // Multisets keep repeats, so a genre placed in two families makes the comparison fail; plain
  // sets would hide it.
  std::multiset<std::string> en_familias;
  for (const auto& f : config::GENRE_FAMILIES())
    for (const auto& g : f) en_familias.insert(g.get<std::string>());
  std::multiset<std::string> todos;
  for (const auto& g : lexico) {
    const std::string t = g.get<std::string>();
    todos.insert(t);
    // Matching runs on normalised text, where accents are gone, so an accented term could not be
    // found.
    for (unsigned char c : t) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == ' ') << t;
    EXPECT_EQ(ferunda::norm_text(t), t);  // terms are used as they stand
  }
  EXPECT_EQ(en_familias, todos);  // every genre in exactly one family
  EXPECT_EQ(config::GENRE_FAMILIES().size(), 11u);
  EXPECT_EQ(config::KNOWLEDGE()["accept_score"], 95);
  EXPECT_EQ(config::KNOWLEDGE()["lyrics_max_chars"], 800);
}

}  // namespace
