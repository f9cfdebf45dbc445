// Version and officialness patterns, the metadata score and the shortlist.
#include <gtest/gtest.h>

#include "yarmelo/yarmelo.h"

namespace {

using yarmelo::Json;

// The false cases pin the word boundaries: "Alive" and "envivo" hold a term inside a longer word,
// "directo_" ends in an underscore, which counts as a word character, and in "Ñlive" the Ñ is a
// letter because classes are Unicode. "Sunday Live Room" shows that the channel is searched too.
TEST(Yarmelo, BadVersions) {
  struct Caso {
    const char* title;
    const char* channel;
    bool malo;
  } casos[] = {
      {"Song (Live)", "", true},        {"Alive", "", false},         {"Song", "Sunday Live Room", true},
      {"Sped-Up Song", "", true},       {"spedup", "", true},         {"Loops", "", false},
      {"REACCIÓN", "", true},           {"reaccion", "", true},       {"Song 1 Hour", "", true},
      {"Canción en vivo", "", true},    {"envivo", "", false},        {"8D audio", "", true},
      {"Song", "", false},              {"directo_", "", false},      {"Ñlive", "", false},
  };
  for (const auto& c : casos) EXPECT_EQ(yarmelo::is_bad_version(c.title, c.channel), c.malo) << c.title << " / " << c.channel;
  // With both absent the searched text is a single blank, which holds no term.
  EXPECT_FALSE(yarmelo::is_bad_version(std::nullopt, std::nullopt));
  EXPECT_TRUE(yarmelo::is_bad_version(std::nullopt, "karaoke"));
}

// The pattern allows at most one word between "official" and the medium, so "Official HD Music
// Video" fails. It asks for no boundary before "official", so "Unofficial Video" passes, and it
// keeps accents apart, so "Vídeo" is not "video". "artist -topic" lacks the blank of the "- topic"
// ending, and "Hello" has no " - ", so its whole title is compared with the channel.
TEST(Yarmelo, OfficialUploads) {
  struct Caso {
    const char* title;
    const char* channel;
    bool oficial;
  } casos[] = {
      {"Song", "Artist - Topic", true},
      {"Song", "ArtistVEVO", true},
      {"Song", "artist -topic", false},
      {"Artist - Song (Official Music Video)", "x", true},
      {"Artist - Song (Official HD Music Video)", "x", false},
      {"Unofficial Video", "x", true},
      {"Official Lyrics", "x", true},
      {"Vídeo oficial", "x", false},
      {"Video Oficial", "x", true},
      {"clip officiel", "x", true},
      {"Artist - Song", "  ARTIST  ", true},
      {"Hello", "Hello", true},
      {"", "", false},
  };
  for (const auto& c : casos) EXPECT_EQ(yarmelo::is_official(c.title, c.channel), c.oficial) << c.title << " / " << c.channel;
}

TEST(Yarmelo, MetadataScore) {
  const Json vevo{{"title", "Song"}, {"channel", "ArtistVEVO"}, {"view_count", 1000000}, {"duration", 200.0}};
  auto normal = [](double dur) { return Json{{"title", "Song"}, {"channel", "x"}, {"view_count", 1000000}, {"duration", dur}}; };
  // A million views give log10(1000001) / 7 = 0.857, so 0.35 official + 0.30 popularity + 0.30
  // length = 0.95.
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(vevo, 90, 480), 0.95);
  // The triangle yields 1 - 0.1429 / 0.35 = 0.5918, worth 0.2071, and 0.65 + 0.2071 = 0.8571.
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(vevo, 90, 480, "discover"), 0.8571);
  // Lengths 150 and 480 lie exactly on a limit and must still count as inside.
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(normal(150), 90, 480), 0.6);
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(normal(400), 90, 480), 0.45);
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(normal(480), 90, 480), 0.45);
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(normal(500), 90, 480), 0.3);
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(Json::object(), 90, 480), 0.0);
  // A missing duration reads as 0, which falls within the bounds once the minimum is 0.
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(Json::object(), 0, 480), 0.15);
  // The uploader stands in for a lacking channel.
  EXPECT_DOUBLE_EQ(yarmelo::metadata_score(Json{{"title", "Song"}, {"uploader", "A - Topic"}}, 90, 480), 0.35);
  // Popularity terms of "discover" round 10^5 views.
  const struct {
    // 99999 views sit on the peak with v = 5/7. 999 and 9999999 are two powers of ten to either
    // side, so "discover" scores them alike.
    double views, any, discover;
  } vistas[] = {{999, 0.15, 0.0643}, {9999, 0.2, 0.2071}, {99999, 0.25, 0.35}, {9999999, 0.35, 0.0643}};
  for (const auto& v : vistas) {
    const Json e{{"title", "t"}, {"channel", "c"}, {"view_count", v.views}};
    EXPECT_NEAR(yarmelo::metadata_score(e, 90, 480), v.any, 1e-4) << v.views;
    EXPECT_NEAR(yarmelo::metadata_score(e, 90, 480, "discover"), v.discover, 1e-4) << v.views;
  }
}

// An entry without an id shows up as "-", so its place in the order can still be checked.
std::vector<std::string> ids(const std::vector<const Json*>& v) {
  std::vector<std::string> r;
  for (const Json* e : v) r.push_back(e->value("id", std::string("-")));
  return r;
}

TEST(Yarmelo, Shortlist) {
  const Json entries = Json::array({
      Json{{"id", "a"}, {"title", "Song A"}, {"duration", 60.0}},                  // too short
      Json{{"id", "a"}, {"title", "Song A again"}, {"duration", 200.0}},           // same id: skipped
      Json{{"id", "b"}, {"title", "Song live"}, {"duration", 200.0}},              // bad version
      Json{{"id", "c"}, {"title", "Plain"}, {"duration", 200.0}, {"view_count", 10}},
      Json{{"id", "d"}, {"title", "Other"}, {"duration", 200.0}, {"view_count", 10}},
      Json{{"id", "e"}, {"title", "Big"}, {"duration", 200.0}, {"view_count", 100000000}},
      Json{{"id", "f"}, {"title", "Song"}, {"channel", "karaoke hits"}, {"duration", 200.0}},  // channel counts
      Json(nullptr),
      Json{{"title", "No id"}, {"duration", 200.0}},
      Json{{"title", "No id either"}, {"duration", 200.0}, {"view_count", 1e9}},  // second missing id
  });
  // "e" leads with 0.65 because its popularity is capped at 0.35; "c" and "d" tie at 0.3521 and
  // keep input order; the entry without id or views has 0.3. The short "a" is dropped but still
  // uses up its id, so the longer "a" never gets in.
  EXPECT_EQ(ids(yarmelo::shortlist(entries, 10, 90, 480)), (std::vector<std::string>{"e", "c", "d", "-"}));
  EXPECT_TRUE(yarmelo::shortlist(entries, 0, 90, 480).empty());
  // The term is lower-cased before the search, so "BIG" removes "Big" and the tie between "c" and
  // "d" goes to the earlier one.
  EXPECT_EQ(ids(yarmelo::shortlist(entries, 1, 90, 480, std::vector<std::string>{"BIG"})), (std::vector<std::string>{"c"}));
  // sim_fn weighs 0.5 on top of the score.
  auto sim = [](const Json& e) { return e.value("id", "") == "d" ? 1.0 : 0.0; };
  // The similarity lifts "d" to 0.3521 + 0.5 = 0.8521, above the 0.65 of "e".
  EXPECT_EQ(ids(yarmelo::shortlist(entries, 2, 90, 480, std::nullopt, sim)), (std::vector<std::string>{"d", "e"}));

  // Neither title is a bad version, since "live" touches another letter in both.
  const Json vivos = Json::array({Json{{"id", "1"}, {"title", "Livewire"}, {"duration", 200.0}},
                                  Json{{"id", "2"}, {"title", "Song xlive"}, {"duration", 200.0}}});
  // A blank around a term stays part of it; a blank-only term is ignored.
  EXPECT_EQ(ids(yarmelo::shortlist(vivos, 5, 90, 480, std::vector<std::string>{" live", "  ", ""})),
            (std::vector<std::string>{"1", "2"}));
  // Avoid terms are plain substrings without word boundaries, so this one hits inside "Song
  // xlive".
  EXPECT_EQ(ids(yarmelo::shortlist(vivos, 5, 90, 480, std::vector<std::string>{"xlive"})), (std::vector<std::string>{"1"}));
}

}  // namespace
