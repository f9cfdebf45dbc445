// The language tables and the link and lyrics tests.
#include "wesdrano/wesdrano.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "ferunda/ferunda.h"
#include "idiomas/texto.h"

namespace wesdrano {

namespace {

// Lyrics with fewer words than this are accepted without counting stopwords: 19 words pass, 20 are
// examined.
constexpr std::size_t kMinPalabras = 20;
// Stopwords another language needs before it can outweigh the expected one; 7 are not enough.
constexpr long long kMinOtra = 8;
// The other language must have strictly more than this many times the expected language's count.
constexpr long long kFactor = 2;

// Linear search by code; returns a pointer into the table, or nullptr when the code has no row.
// The pointer stays valid because the callers pass function-local static tables.
template <class T>
const T* buscar(const std::vector<std::pair<std::string, T>>& tabla, const std::string& code) {
  for (const auto& [c, v] : tabla)
    if (c == code) return &v;
  return nullptr;
}

// Reads a text field, turning a value of another type, such as a null channel, into an empty
// string so callers can concatenate without checks.
std::string cadena(const Json& e, const char* clave) {
  const Json& v = herramientas::miembro(e, clave);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

// Each row holds the code, the term and the accepted spellings. Spellings must be lower case, and
// accented and plain forms are listed separately because the match is exact. The first matching
// row wins.
const std::vector<Alias>& LANG_ALIASES() {
  static const std::vector<Alias> t = {
      {"he", "hebrew", {"hebreo", "hebrea", "hebrew", "ivrit", "עברית"}},
      {"yi", "yiddish", {"idish", "ídish", "yiddish", "אידיש"}},
      {"ar", "arabic", {"arabe", "árabe", "arabic", "العربية"}},
      {"ru", "russian", {"ruso", "rusa", "russian", "русский"}},
      {"es", "spanish", {"español", "espanol", "castellano", "spanish"}},
      {"en", "english", {"ingles", "inglés", "english"}},
      {"fr", "french", {"frances", "francés", "french", "français"}},
      {"pt", "portuguese", {"portugues", "portugués", "portuguese", "português"}},
      {"it", "italian", {"italiano", "italiana", "italian"}},
  };
  return t;
}

// Having a row here decides how a language is tested: by its characters instead of similarity or
// stopwords. Hebrew and Yiddish share a range, so this test cannot tell them apart.
const std::vector<std::pair<std::string, Rango>>& SCRIPT_RANGES() {
  static const std::vector<std::pair<std::string, Rango>> t = {
      {"he", {0x0590, 0x05FF}}, {"yi", {0x0590, 0x05FF}}, {"ar", {0x0600, 0x06FF}}, {"ru", {0x0400, 0x04FF}}};
  return t;
}

// The empty entry covers both an absent language and one made only of blanks, since the text is
// trimmed before the lookup.
const std::set<std::string>& NO_FILTER() {
  static const std::set<std::string> t = {"", "todos", "todo", "no importa", "cualquier", "cualquiera", "ninguno", "any"};
  return t;
}

const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& NATIVE_QUERY() {
  static const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> t = {
      {"es", {"éxitos", "canciones"}}, {"en", {"hits", "songs"}},       {"pt", {"sucessos", "músicas"}},
      {"fr", {"tubes", "chansons"}},   {"it", {"successi", "canzoni"}}, {"he", {"להיטים", "שירים"}},
      {"ru", {"хиты", "песни"}},       {"ar", {"أغاني ناجحة", "أغاني"}},
  };
  return t;
}

// Words are written without accents ("corazon", "nao", "perche") because they are compared with
// normalised lyrics. A word may belong to several languages, and then counts for each: "que" is in
// the Spanish, Portuguese and French sets.
const std::vector<std::pair<std::string, std::set<std::string>>>& STOPWORDS() {
  static const std::vector<std::pair<std::string, std::set<std::string>>> t = {
      {"es", {"amor", "como", "con", "corazon", "cuando", "de", "del", "el", "en", "eres", "es", "la",
              "las", "los", "me", "mi", "nada", "no", "para", "pero", "por", "porque", "que", "quiero",
              "se", "siempre", "te", "todo", "tu", "un", "una", "vida", "y", "yo"}},
      {"en", {"all", "and", "are", "baby", "but", "for", "gonna", "have", "her", "him", "just",
              "know", "like", "love", "never", "not", "one", "only", "she", "that", "the", "they",
              "this", "time", "want", "was", "what", "when", "will", "with", "you", "your"}},
      {"pt", {"amor", "as", "com", "como", "coracao", "da", "de", "do", "e", "eu", "mas", "meu",
              "minha", "nada", "nao", "o", "os", "para", "porque", "quando", "que", "quero", "se",
              "sempre", "tudo", "um", "uma", "vida", "voce"}},
      {"fr", {"amour", "avec", "coeur", "comme", "de", "des", "du", "est", "et", "je", "la", "le",
              "les", "ma", "mais", "moi", "mon", "pas", "pour", "quand", "que", "rien", "te",
              "toujours", "tout", "tu", "un", "une", "veux", "vie"}},
      {"it", {"amore", "che", "come", "con", "cuore", "del", "della", "di", "e", "il", "io", "la",
              "le", "ma", "mi", "mia", "mio", "niente", "non", "per", "perche", "piu", "quando",
              "sempre", "si", "ti", "tu", "tutto", "un", "una", "vita", "voglio"}},
  };
  return t;
}

// Three outcomes: nullopt for no filter, a full record for a listed language, and otherwise a
// record carrying just the typed words.
std::optional<LanguageSpec> resolve(std::optional<std::string_view> language) {
  // Kept apart from the lower-cased copy because an unrecognised language returns this text with
  // its case intact.
  const std::string recortado = idiomas::recortar(language.value_or(""));
  const std::string lang = idiomas::minusculas(recortado);
  if (NO_FILTER().count(lang)) return std::nullopt;
  for (const Alias& fila : LANG_ALIASES()) {
    if (fila.code != lang && std::find(fila.aliases.begin(), fila.aliases.end(), lang) == fila.aliases.end()) continue;
    LanguageSpec s;
    s.code = fila.code;
    s.term = fila.term;
    if (const Rango* r = buscar(SCRIPT_RANGES(), fila.code)) s.script = *r;
    s.known = true;
    if (const auto* n = buscar(NATIVE_QUERY(), fila.code)) s.native = *n;
    return s;
  }
  LanguageSpec s;
  s.term = recortado;
  return s;
}

// True as soon as one code point falls within the range, both ends included.
bool has_script(std::string_view text, Rango rng) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (static_cast<char32_t>(c) >= rng.lo && static_cast<char32_t>(c) <= rng.hi) return true;
    // Advances two units for a character stored as a surrogate pair, so its halves are never
    // tested separately.
    i += U16_LENGTH(c);
  }
  return false;
}

// The script, where the language has one, settles the answer and the similarity is ignored;
// otherwise a missing similarity lets the entry through.
bool matches(const Json& entry, const std::optional<LanguageSpec>& lengua, std::optional<double> sim, double threshold) {
  if (!lengua) return true;
  if (lengua->script) return has_script(cadena(entry, "title") + " " + cadena(entry, "channel"), *lengua->script);
  if (!sim) return true;
  return *sim >= threshold;
}

// Rejects only on clear evidence; missing, empty or short lyrics pass.
bool lyrics_lang_ok(std::optional<std::string_view> lyrics, const std::optional<LanguageSpec>& lengua) {
  if (!lengua || !lyrics || lyrics->empty()) return true;
  // Comes before the word count, so even a short text without the script is rejected, while one
  // matching letter among Latin words is enough.
  if (lengua->script) return has_script(*lyrics, *lengua->script);
  // Plain words: runs of a-z and the apostrophe; any other byte (UTF-8 included) separates.
  const std::string plano = ferunda::norm_text(*lyrics);
  std::vector<std::string> palabras;
  std::string actual;
  for (char c : plano) {
    if ((c >= 'a' && c <= 'z') || c == '\'') {
      actual.push_back(c);
    } else if (!actual.empty()) {
      palabras.push_back(std::move(actual));
      actual.clear();
    }
  }
  // Text ending in a letter has no separator to close its last word.
  if (!actual.empty()) palabras.push_back(std::move(actual));
  if (palabras.size() < kMinPalabras) return true;
  if (!lengua->code) return true;
  // Stays empty when the language has no stopword row, which differs from a row with zero hits:
  // the first accepts the lyrics, the second can reject them.
  std::optional<long long> target;
  long long best_other = 0;
  for (const auto& [code, set] : STOPWORDS()) {
    // Repeats count each time, so a chorus singing "love" 20 times scores 20 for English.
    const long long n = std::count_if(palabras.begin(), palabras.end(), [&](const std::string& w) { return set.count(w) > 0; });
    if (code == *lengua->code) {
      target = n;
    } else {
      // Keeps the strongest single rival; counts of different languages are not added together.
      best_other = std::max(best_other, n);
    }
  }
  if (!target) return true;
  // With 4 expected hits, 9 rival hits reject (9 > 8) and 8 do not. With none expected, the count
  // is raised to 1, so 8 rival hits are enough to reject.
  return !(best_other >= kMinOtra && best_other > kFactor * std::max(*target, 1LL));
}

}  // namespace wesdrano
