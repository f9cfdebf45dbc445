// The brief's texts: its hash, the compact keywords of a phrase, the search queries, the theme
// line of the event and the one-line description.
#include <openssl/evp.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "config/tablas.h"
#include "ferunda/ferunda.h"
#include "gabrisol/gabrisol.h"
#include "wesdrano/wesdrano.h"

namespace gabrisol {

namespace {

// Turns a brief held as JSON into short strings: a 12-digit hash, up to 12 search queries, a theme
// line and a one-line description. Fields are read leniently, so one that is not a string counts
// as empty text and each builder picks its own fallback. For queries, the wants are normalised,
// split into words, mapped through the mood lexicon and stripped of stopwords before being
// combined with event, language and era. The only state kept between calls is the stopword set,
// built on first use.
std::string texto(const Json& brief, const char* clave) {
  const Json& v = herramientas::miembro(brief, clave);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// The non-blank texts of a list field, verbatim.
std::vector<std::string> lista_no_vacia(const Json& brief, const char* clave) {
  std::vector<std::string> r;
  const Json& v = herramientas::miembro(brief, clave);
  if (!v.is_array()) return r;
  for (const auto& x : v)
    if (x.is_string() && !recortar(x.get<std::string>()).empty()) r.push_back(x.get<std::string>());
  return r;
}

// Combining marks are not in the list, so a letter followed by a separate accent mark ends the
// word there.
bool es_de_palabra(UChar32 c) {
  if (c == '_') return true;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

std::vector<std::string> palabras(const std::string& s) {
  std::vector<std::string> r;
  std::string actual;
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  while (i < n) {
    const int32_t ini = i;
    UChar32 c;
    // U8_NEXT moves i past one whole code point and sets c negative on malformed UTF-8, which then
    // acts as a separator; the bytes from ini to i are the character itself.
    U8_NEXT(s.data(), i, n, c);
    if (c >= 0 && es_de_palabra(c)) {
      actual.append(s, ini, i - ini);
    } else if (!actual.empty()) {
      r.push_back(std::move(actual));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      actual.clear();
    }
  }
  // A word that runs to the end of the text has no separator after it to push it.
  if (!actual.empty()) r.push_back(std::move(actual));
  return r;
}

const std::set<std::string>& paradas() {
  static const std::set<std::string> s = [] {
    std::set<std::string> u;
    for (const auto& [codigo, palabras] : wesdrano::STOPWORDS())
      if (codigo == "es" || codigo == "en") u.insert(palabras.begin(), palabras.end());
    return u;
  }();
  return s;
}

}  // namespace

// Trims ASCII blanks only, narrowing the view so that a single copy is made at the end; an
// all-blank text gives an empty string.
std::string recortar(std::string_view s) {
  auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && blanco(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// An origin outside these three, "local" included, throws instead of getting a rank.
int ORIGIN_RANK(std::string_view origin) {
  if (origin == "reference") return 0;
  if (origin == "mix") return 1;
  if (origin == "search") return 2;
  throw std::invalid_argument("origen desconocido: " + std::string(origin));
}

std::string _brief_hash(const Json& brief) {
  herramientas::FormaJson forma{std::nullopt, std::nullopt, false, true};
  const std::string t = herramientas::volcar(brief, forma);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(t.data(), t.size(), d, &n, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 falló");
  static const char* hex = "0123456789abcdef";
  std::string r;
  // Six digest bytes give 12 hex digits, high half first: byte 0xa7 becomes "a7".
  for (unsigned int i = 0; i < 6; ++i) {
    r.push_back(hex[d[i] >> 4]);
    r.push_back(hex[d[i] & 15]);
  }
  return r;
}

std::string _compact_want(std::string_view want) {
  const Json& lex = config::MOOD_LEXICON();
  std::vector<std::string> claves;
  for (const auto& w : palabras(ferunda::norm_text(want))) {
    std::string k;
    // The lexicon is consulted before the stopwords, so a stopword that has an entry there is
    // still kept, as its mapped value.
    auto it = lex.find(w);
    if (it == lex.end()) {
      if (paradas().count(w)) continue;
      k = w;
    } else {
      k = it->get<std::string>();
    }
    // Duplicates are checked after mapping, so two different words with the same lexicon value
    // count once; an empty value drops the word.
    if (k.empty() || std::find(claves.begin(), claves.end(), k) != claves.end()) continue;
    claves.push_back(std::move(k));
  }
  // A want made only of dropped words falls back to its own trimmed text, so a non-blank want
  // never yields an empty query part.
  if (claves.empty()) return recortar(want);
  std::string r;
  for (std::size_t i = 0; i < claves.size() && i < 4; ++i) r += (i ? " " : "") + claves[i];
  return r;
}

std::vector<std::string> build_queries_v2(const Json& brief) {
  std::string event = recortar(texto(brief, "event_type"));
  if (event.empty()) event = "wedding";
  std::vector<std::string> wants;
  for (const auto& w : lista_no_vacia(brief, "wants")) {
    if (wants.size() == 3) break;
    wants.push_back(_compact_want(w));
  }
  const auto lengua = wesdrano::resolve(texto(brief, "language"));
  const std::string lang = lengua ? lengua->term : "";
  const std::string era = recortar(texto(brief, "era"));
  const bool hits = herramientas::miembro(brief, "popularity") == "hits";
  // The leading space travels with the language, so queries without one get no double space.
  const std::string L = lang.empty() ? "" : " " + lang;
  std::string nat_hits = "hits", nat_song = "songs";
  if (lengua && lengua->native) std::tie(nat_hits, nat_song) = *lengua->native;
  const std::string base = wants.empty() ? event : wants.front();

  // Order is priority, since the list is cut at 12. Three wants with hits, a language and an era
  // give 6 + 2 + 2 + 2 = 12 queries up to "official video"; if all differ, the later ones are
  // lost.
  std::vector<std::string> q;
  for (const auto& w : wants) {
    q.push_back(w + " " + (hits ? nat_hits : nat_song));
    q.push_back(w + " " + event + L);
  }
  if (hits) {
    q.push_back(event + " " + nat_hits);
    q.push_back(base + L + " hits");
  }
  if (hits && !lang.empty()) {
    q.push_back(recortar(nat_hits + " " + era));
    q.push_back(lang + " music " + nat_hits);
  }
  q.push_back(event + L + " song");
  q.push_back(base + L + " official video");
  if (!lang.empty()) {
    q.push_back(!era.empty() ? recortar(nat_song + " " + era) : lang + " " + nat_song + " " + event);
    q.push_back(event + " " + nat_song);
  }
  if (!era.empty()) {
    q.push_back(base + " " + era + " song");
    q.push_back(recortar(event + " " + era + " music " + lang));
  }
  if (herramientas::miembro(brief, "vocal") == "instrumental") q.push_back(base + " instrumental " + event);

  std::vector<std::string> r;
  for (auto& x : q) {
    if (r.size() == 12) break;
    // Repeats don't use up the limit. With hits but no wants or language, event "wedding" produces
    // "wedding hits" twice and keeps one.
    if (std::find(r.begin(), r.end(), x) == r.end()) r.push_back(std::move(x));
  }
  return r;
}

std::string _theme_text(std::string_view event_type) {
  const std::string n = ferunda::norm_text(event_type);
  // The first theme whose normalised key appears anywhere inside the event wins, so iteration
  // order decides when several match.
  for (const auto& [clave, tema] : config::EVENT_THEMES().items())
    if (n.find(ferunda::norm_text(clave)) != std::string::npos) return tema.get<std::string>();
  return event_type.empty() ? "celebración familiar" : std::string(event_type);
}

std::string brief_text(const Json& brief) {
  std::string style;
  for (const auto& w : lista_no_vacia(brief, "wants")) style += (style.empty() ? "" : ", ") + w;
  const std::string extra = herramientas::miembro(brief, "vocal") == "instrumental" ? " instrumental" : "";
  // The default applies only when the key is absent; a present but empty event_type stays empty
  // here, whereas build_queries_v2 replaces it with "wedding".
  const std::string event = brief.is_object() && brief.contains("event_type") ? texto(brief, "event_type") : "wedding";
  return recortar("canción " + style + extra + " para " + event + " " + texto(brief, "language") + " " +
                  texto(brief, "era"));
}

}  // namespace gabrisol
