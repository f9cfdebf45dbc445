// The language the user types into the music brief, in any form ("hebreo", "hebrew", "עברית"),
// as a language record, and the tests of song links and lyrics against it. Constant tables and
// pure functions: no files, no state, no messages.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace wesdrano {

using herramientas::Json;

// Code points lo..hi, both included.
struct Rango {
  char32_t lo;
  char32_t hi;
  bool operator==(const Rango&) const = default;
};

// A resolved language. `code` is present exactly for the languages of the tables (`known`);
// otherwise `term` holds the user's own words, trimmed, case as typed.
struct LanguageSpec {
  std::optional<std::string> code;
  std::string term;
  std::optional<Rango> script;
  bool known = false;
  std::optional<std::pair<std::string, std::string>> native;  // words for hits and for songs
};

struct Alias {
  std::string code;
  std::string term;
  std::vector<std::string> aliases;  // lower case, NFC
};

const std::vector<Alias>& LANG_ALIASES();
const std::vector<std::pair<std::string, Rango>>& SCRIPT_RANGES();
const std::set<std::string>& NO_FILTER();
const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& NATIVE_QUERY();
// Lyric stopwords of the Latin-script languages, ASCII without accents, in order es en pt fr it.
const std::vector<std::pair<std::string, std::set<std::string>>>& STOPWORDS();

// None when no language filter applies (none, blank, or a word meaning any language).
std::optional<LanguageSpec> resolve(std::optional<std::string_view> language);
bool has_script(std::string_view text, Rango rng);
// Whether a song link (its `title` and `channel`) fits the language; `sim` is the caller's
// similarity, used for languages without a script of their own.
bool matches(const Json& entry, const std::optional<LanguageSpec>& lengua, std::optional<double> sim = std::nullopt,
             double threshold = 0.45);
// Whether lyrics may stay for the language; missing lyrics and weak signals pass.
bool lyrics_lang_ok(std::optional<std::string_view> lyrics, const std::optional<LanguageSpec>& lengua);

}  // namespace wesdrano
