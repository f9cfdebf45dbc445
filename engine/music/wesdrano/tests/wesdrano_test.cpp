// The language record of a typed language, the script and similarity tests of a song link, and
// the stopword test of lyrics.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "wesdrano/wesdrano.h"

namespace {

using wesdrano::Json;
using wesdrano::LanguageSpec;
using wesdrano::Rango;

// Both ends are inclusive, and the values equal the Hebrew and Yiddish rows of the script table,
// so this one constant serves both languages in the cases below.
constexpr Rango kHebreo{0x0590, 0x05FF};

TEST(Resolve, NoFilter) {
  EXPECT_FALSE(wesdrano::resolve(std::nullopt));
  for (const char* s : {"", "   ", "Todos ", "NO IMPORTA", "\t any\u3000", "Cualquiera"})
    EXPECT_FALSE(wesdrano::resolve(s)) << s;
}

// A recognised language is found by its code or by an alias, after trimming and lower-casing.
// "ÍDISH" and "РУССКИЙ" match only if lower-casing goes beyond ASCII, and "yi" matches through the
// code, as it is no alias.
TEST(Resolve, Recognised) {
  struct Caso {
    const char* texto;
    const char* code;
    const char* term;
    std::optional<Rango> script;
    std::optional<std::pair<std::string, std::string>> native;
  };
  // Yiddish has a script but no native query row, while Spanish and Portuguese have native words
  // but no script, so each optional field is checked both set and unset.
  const Caso casos[] = {
      {" Hebreo ", "he", "hebrew", kHebreo, std::pair<std::string, std::string>{"להיטים", "שירים"}},
      {"עברית", "he", "hebrew", kHebreo, std::pair<std::string, std::string>{"להיטים", "שירים"}},
      {"ÍDISH", "yi", "yiddish", kHebreo, std::nullopt},
      {"yi", "yi", "yiddish", kHebreo, std::nullopt},
      {"Español", "es", "spanish", std::nullopt, std::pair<std::string, std::string>{"éxitos", "canciones"}},
      {"espanol", "es", "spanish", std::nullopt, std::pair<std::string, std::string>{"éxitos", "canciones"}},
      {"РУССКИЙ", "ru", "russian", Rango{0x0400, 0x04FF}, std::pair<std::string, std::string>{"хиты", "песни"}},
      {"árabe", "ar", "arabic", Rango{0x0600, 0x06FF}, std::pair<std::string, std::string>{"أغاني ناجحة", "أغاني"}},
      {"Português", "pt", "portuguese", std::nullopt, std::pair<std::string, std::string>{"sucessos", "músicas"}},
  };
  for (const Caso& c : casos) {
    const auto s = wesdrano::resolve(c.texto);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(s) << c.texto;
    EXPECT_EQ(s->code, c.code) << c.texto;
    EXPECT_EQ(s->term, c.term) << c.texto;
    EXPECT_EQ(s->script, c.script) << c.texto;
    EXPECT_TRUE(s->known);
    EXPECT_EQ(s->native, c.native) << c.texto;
  }
}

TEST(Resolve, UnrecognisedKeepsTheTypedWords) {
  // Trimmed with case kept; phrases holding a listed word, decomposed accents and pointed Hebrew
  // are other texts.
  const std::pair<const char*, const char*> casos[] = {
      {" Catalán ", "Catalán"},
      {"any language", "any language"},
      {"Hebreo moderno", "Hebreo moderno"},
      {"espan\u0303ol", "espan\u0303ol"},
      {"\u05E2\u05B4\u05D1\u05E8\u05B4\u05D9\u05EA", "\u05E2\u05B4\u05D1\u05E8\u05B4\u05D9\u05EA"},
  };
  // Only the term is filled here; it is the trimmed text, not the lower-cased form used for the
  // lookup, so "Catalán" keeps its capital.
  for (const auto& [texto, term] : casos) {
    const auto s = wesdrano::resolve(texto);
    ASSERT_TRUE(s) << texto;
    EXPECT_FALSE(s->code);
    EXPECT_EQ(s->term, term);
    EXPECT_FALSE(s->script);
    EXPECT_FALSE(s->known);
    EXPECT_FALSE(s->native);
  }
}

// U+0590 and U+05FF are the first and last code points accepted; U+058F and U+0600 lie one step
// outside. One character in range is enough, and empty text has none.
TEST(Script, BoundsOfTheRange) {
  EXPECT_TRUE(wesdrano::has_script("abc \u05FF", kHebreo));
  EXPECT_TRUE(wesdrano::has_script("\u0590", kHebreo));
  EXPECT_FALSE(wesdrano::has_script("abc \u0600", kHebreo));
  EXPECT_FALSE(wesdrano::has_script("abc \u058F", kHebreo));
  EXPECT_FALSE(wesdrano::has_script("", kHebreo));
}

TEST(Matches, ScriptOrSimilarity) {
  const auto he = wesdrano::resolve("hebreo");
  // The single Hebrew letter in the channel is enough, and a similarity of 0.0 does not count
  // against it.
  EXPECT_TRUE(wesdrano::matches(Json{{"title", "Hava Nagila"}, {"channel", "Coro ש"}}, he, 0.0));
  // A perfect similarity cannot replace the missing script, and a null channel reads as empty
  // text.
  EXPECT_FALSE(wesdrano::matches(Json{{"title", "Hava Nagila"}, {"channel", nullptr}}, he, 1.0));
  EXPECT_FALSE(wesdrano::matches(Json{{"title", "Hava Nagila"}}, he));
  EXPECT_TRUE(wesdrano::matches(Json{{"title", "x"}}, std::nullopt, 0.0));
  // Neither language has a script, one being recognised and the other not, so both fall through to
  // the similarity.
  for (const char* lengua : {"español", "Klingon"}) {
    const auto s = wesdrano::resolve(lengua);
    const Json e{{"title", "Hava Nagila"}};
    EXPECT_TRUE(wesdrano::matches(e, s)) << lengua;
    // This pair of checks fixes the default threshold: 0.45 passes and 0.4499 fails, so the bound
    // is inclusive.
    EXPECT_TRUE(wesdrano::matches(e, s, 0.45)) << lengua;
    EXPECT_FALSE(wesdrano::matches(e, s, 0.4499)) << lengua;
    EXPECT_TRUE(wesdrano::matches(e, s, 0.6, 0.6)) << lengua;
  }
}

// `n` copies of `w`, then filler words of no set up to `total` words.
std::string letra(std::initializer_list<std::pair<const char*, int>> partes, int total = 20) {
  std::string r;
  // Counts words across all the parts, so `total` includes them: {"love", 8} gives 8 words plus 12
  // fillers. If the parts already reach `total`, no filler is added.
  int n = 0;
  for (const auto& [w, k] : partes)
    for (int i = 0; i < k; ++i, ++n) r += std::string(w) + (i % 3 ? " " : ",\n");
  for (; n < total; ++n) r += "zzz ";
  return r;
}

// The cases sit on either side of each limit: 20 words in all, 8 stopwords of another language,
// and more than twice the count of the expected one.
TEST(Lyrics, StopwordCounts) {
  struct Caso {
    const char* lengua;
    std::string lyrics;
    bool ok;
  };
  // With Spanish expected, "love" 8 times against "yo" 4 times passes, since 8 is not above 2 * 4;
  // a ninth "love" tips it. Hebrew is judged by script alone, so its four Latin words fail
  // although they are far below the word minimum.
  const Caso casos[] = {
      {"español", letra({{"love", 19}}, 19), true},  // under 20 words: too weak
      {"español", letra({{"love", 20}}), false},
      {"español", letra({{"love", 8}}), false},
      {"español", letra({{"love", 7}}), true},
      {"español", letra({{"love", 8}, {"yo", 4}}), true},
      {"español", letra({{"love", 9}, {"yo", 4}}), false},
      {"english", letra({{"L'AMOUR", 9}}), true},  // one word, counted nowhere
      {"english", letra({{"cœur", 9}}), true},     // "c" and "ur"
      {"english", letra({{"Corazón", 9}}), false},
      {"español", letra({{"\uFF4C\uFF4F\uFF56\uFF45", 9}}), false},  // full-width letters
      {"español", letra({{"que", 9}}), true},   // Spanish counts it too
      {"italiano", letra({{"que", 9}}), false},
      {"Klingon", letra({{"love", 20}}), true},
      {"hebreo", "only latin words here", false},
      {"hebreo", "", true},
      {"hebreo", "שלום and more", true},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(wesdrano::lyrics_lang_ok(c.lyrics, wesdrano::resolve(c.lengua)), c.ok) << c.lengua << ": " << c.lyrics;
  // Without lyrics, or without a language to compare with, nothing can be rejected.
  EXPECT_TRUE(wesdrano::lyrics_lang_ok(std::nullopt, wesdrano::resolve("español")));
  EXPECT_TRUE(wesdrano::lyrics_lang_ok(letra({{"love", 20}}), std::nullopt));
}

// The lookups compare exact strings, so a badly formed table entry would silently never match;
// this test guards the form of the entries.
TEST(Tables, Shape) {
  UErrorCode e = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(e);
  ASSERT_TRUE(U_SUCCESS(e));
  std::vector<std::string> textos;
  for (const auto& a : wesdrano::LANG_ALIASES()) {
    textos.push_back(a.term);
    for (const auto& s : a.aliases) textos.push_back(s);
  }
  for (const auto& [c, n] : wesdrano::NATIVE_QUERY()) {
    textos.push_back(n.first);
    textos.push_back(n.second);
  }
  // Typed text is lower-cased before the lookup but the tables are not, so an upper-case alias
  // could not be reached. The root locale keeps the result independent of the machine's language
  // settings.
  for (const std::string& t : textos) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(t);
    EXPECT_TRUE(nfc->isNormalized(u, e)) << t;
    icu::UnicodeString bajo(u);
    bajo.toLower(icu::Locale::getRoot());
    EXPECT_EQ(bajo, u) << t;
  }
  EXPECT_EQ(wesdrano::LANG_ALIASES().size(), 9u);
  EXPECT_EQ(wesdrano::NO_FILTER().size(), 8u);
  // Compared as a vector, so the order of the languages is checked along with the set sizes;
  // adding or removing a stopword means updating the number here.
  std::vector<std::pair<std::string, std::size_t>> tamanos;
  for (const auto& [code, set] : wesdrano::STOPWORDS()) {
    tamanos.emplace_back(code, set.size());
    // Lyrics are cut into runs of a-z and apostrophes, so a stopword with an accent could never be
    // counted.
    for (const std::string& w : set) EXPECT_EQ(w.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << w;
  }
  EXPECT_EQ(tamanos, (std::vector<std::pair<std::string, std::size_t>>{{"es", 34}, {"en", 32}, {"pt", 29}, {"fr", 30}, {"it", 32}}));
}

}  // namespace
