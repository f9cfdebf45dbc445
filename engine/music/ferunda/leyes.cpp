// The text normaliser, the whole-word lexicon match, the brief's voice and genre laws, the
// artist and track of a title.
#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <stdexcept>

#include "config/config.h"
#include "ferunda/ferunda.h"
#include "idiomas/texto.h"
#include "yarmelo/patron.h"

namespace ferunda {

namespace {

// The stems are searched unanchored, so "femenin" covers both "femenino" and "femenina". "female"
// and "woman" contain "male" and "man", which is why the masculine pattern puts those two words
// between \b marks.
const yarmelo::Patron& femenino() {
  static const yarmelo::Patron p("femenin|female|mujer|woman");
  return p;
}
const yarmelo::Patron& masculino() {
  static const yarmelo::Patron p("masculin|\\bmale\\b|hombre|\\bman\\b");
  return p;
}
// Builds both patterns while this unit's statics are initialised instead of at the first brief;
// the comma expression exists only to run the two calls.
[[maybe_unused]] const bool kCompilados = (femenino(), masculino(), true);

// Read from the configuration once, at the first call, so a later change there is not seen. The
// terms are kept as configured, while the texts they are compared with go through norm_text.
const std::vector<std::string>& lexico() {
  static const std::vector<std::string> l = [] {
    std::vector<std::string> r;
    for (const auto& g : config::GENRE_LEXICON()) r.push_back(g.get<std::string>());
    return r;
  }();
  return l;
}

// A brief list: missing or null is empty, a lone string one entry, else strings only.
std::vector<std::string> lista_brief(const Json& brief, const char* clave) {
  const Json& v = herramientas::miembro(brief, clave);
  if (v.is_null()) return {};
  if (v.is_string()) return {v.get<std::string>()};
  if (!v.is_array()) throw std::invalid_argument(std::string("brief: ") + clave + " no es una lista");
  std::vector<std::string> r;
  // One element that is not text rejects the whole list; nothing is skipped silently.
  for (const auto& x : v) {
    if (!x.is_string()) throw std::invalid_argument(std::string("brief: ") + clave + " tiene un elemento que no es texto");
    r.push_back(x.get<std::string>());
  }
  return r;
}

std::string texto_brief(const Json& brief, const char* clave) {
  const Json& v = herramientas::miembro(brief, clave);
  if (v.is_null()) return "";
  if (!v.is_string()) throw std::invalid_argument(std::string("brief: ") + clave + " no es texto");
  return v.get<std::string>();
}

// The space keeps the last word of one entry from fusing with the first word of the next, which
// would hide both from the whole-word match.
std::string unir(const std::vector<std::string>& partes) {
  std::string r;
  for (std::size_t i = 0; i < partes.size(); ++i) r += (i ? " " : "") + partes[i];
  return r;
}

// The lexicon genres found in a normalised text, in lexicon order.
std::vector<std::string> encontrados(const std::string& texto) {
  const std::string n = norm_text(texto);
  std::vector<std::string> r;
  for (const auto& g : lexico())
    if (palabra_entera(n, g)) r.push_back(g);
  return r;
}

bool contiene(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

std::string cadena(const Json& e, const char* clave) {
  // Unlike texto_brief, a value of another type reads as empty instead of throwing, so odd video
  // metadata only yields fewer candidates.
  const Json& v = herramientas::miembro(e, clave);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// `s` with every bracketed run "(...)" or "[...]" removed: from an opening bracket to the first
// closing one of either kind after it.
std::string sin_parentesis(const std::string& s) {
  // "Song (Live) [HD]" leaves "Song" and its spaces, which the caller trims. Brackets are not
  // nested: "A (b [c] d) E" loses only "(b [c]". An opening bracket that is never closed stays,
  // with all the text after it.
  std::string r;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t abre = s.find_first_of("([", i);
    if (abre == std::string::npos) break;
    const std::size_t cierra = s.find_first_of(")]", abre + 1);
    if (cierra == std::string::npos) break;
    r.append(s, i, abre - i);
    i = cierra + 1;
  }
  r.append(s, std::min(i, s.size()));
  return r;
}

// `s` cut at every " - ", each part trimmed, empty parts dropped.
std::vector<std::string> partes_guion(const std::string& s) {
  std::vector<std::string> r;
  std::size_t i = 0;
  // The spaces are part of the separator, so "Jay-Z - Song" gives "Jay-Z" and "Song". The last
  // part is stored before the return, and an empty text gives an empty list.
  for (;;) {
    const std::size_t j = s.find(" - ", i);
    std::string p = idiomas::recortar(std::string_view(s).substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (!p.empty()) r.push_back(std::move(p));
    if (j == std::string::npos) return r;
    i = j + 3;
  }
}

bool termina_en(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

}  // namespace

std::string norm_text(std::optional<std::string_view> s) {
  if (!s || s->empty()) return "";
  UErrorCode e = U_ZERO_ERROR;
  static const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(e);
  if (U_FAILURE(e) && !nfkd) throw std::runtime_error("ICU sin NFKD");
  icu::UnicodeString t = icu::UnicodeString::fromUTF8(*s);
  // The root locale keeps the result independent of the machine's language. Lowering comes before
  // the marks are dropped because it can add one: "İ" becomes "i" plus a combining dot, which the
  // loop below removes.
  t.toLower(icu::Locale::getRoot());
  // ICU calls do nothing when handed a code that already holds a failure, so it is cleared before
  // reuse.
  e = U_ZERO_ERROR;
  const icu::UnicodeString d = nfkd->normalize(t, e);
  if (U_FAILURE(e)) throw std::runtime_error("ICU: no se pudo descomponer el texto");
  icu::UnicodeString r;
  // Advances by whole code points, one or two UTF-16 units, so a surrogate pair is never split.
  // "canción" comes out as "cancion"; marks whose combining class is 0 are kept.
  for (int32_t i = 0; i < d.length();) {
    const UChar32 c = d.char32At(i);
    if (u_getCombiningClass(c) == 0) r.append(c);
    i += U16_LENGTH(c);
  }
  std::string salida;
  r.toUTF8String(salida);
  return salida;
}

// Neither argument is normalised here; callers pass text that has already been through norm_text.
bool palabra_entera(std::string_view texto, std::string_view term) {
  return idiomas::apariciones_enteras(icu::UnicodeString::fromUTF8(texto), icu::UnicodeString::fromUTF8(term)) > 0;
}

std::pair<std::set<std::string>, std::vector<std::string>> vocal_gender_laws(const Json& brief) {
  std::set<std::string> laws;
  std::vector<std::string> rest;
  for (auto& a : lista_brief(brief, "avoid")) {
    // The first match decides, so each entry yields one law at most. Entries matching neither
    // pattern keep their wording and order in `rest`.
    if (femenino().buscar(a)) {
      laws.insert("no_female");
    } else if (masculino().buscar(a)) {
      laws.insert("no_male");
    } else {
      rest.push_back(std::move(a));
    }
  }
  return {laws, rest};
}

std::pair<std::vector<std::string>, std::vector<std::string>> genre_laws(const Json& brief) {
  std::vector<std::string> quiere = lista_brief(brief, "wants");
  quiere.push_back(texto_brief(brief, "event_type"));
  const std::vector<std::string> avoid_genres = encontrados(unir(lista_brief(brief, "avoid")));
  std::vector<std::string> want_genres;
  // Avoidance wins over desire: with "rock" and "jazz" in the lexicon, wanting both and avoiding
  // "rock" gives {"jazz"} and {"rock"}.
  for (auto& g : encontrados(unir(quiere)))
    if (!contiene(avoid_genres, g)) want_genres.push_back(std::move(g));
  return {want_genres, avoid_genres};
}

bool has_genre_term(std::string_view text) {
  const std::string n = norm_text(text);
  return std::any_of(lexico().begin(), lexico().end(), [&](const std::string& g) { return palabra_entera(n, g); });
}

std::optional<std::string> genre_from_tags(const std::vector<std::string>& tags,
                                           const std::vector<std::string>& want_genres,
                                           const std::vector<std::string>& avoid_genres) {
  if (tags.empty()) return std::nullopt;
  std::vector<std::string> norm;
  for (const auto& t : tags) norm.push_back(norm_text(t));
  // Each tag is tested on its own, so a term of several words cannot match across two tags.
  auto has = [&](const std::string& g) {
    return std::any_of(norm.begin(), norm.end(), [&](const std::string& t) { return palabra_entera(t, g); });
  };
  auto alguno = [&](const std::vector<std::string>& gs) { return std::any_of(gs.begin(), gs.end(), has); };
  // Checked before the wanted genres: tags "pop" and "rock" with "pop" wanted and "rock" avoided
  // give "drop".
  if (alguno(avoid_genres)) return "drop";
  if (!want_genres.empty()) {
    if (alguno(want_genres)) return "ok";
    // A known genre that is not wanted drops the artist, whereas tags naming no lexicon genre,
    // such as "seen live", leave the question open.
    if (alguno(lexico())) return "drop";
    return std::nullopt;
  }
  // With only avoided genres in the brief, having tags and none of them avoided is enough.
  if (!avoid_genres.empty()) return "ok";
  return std::nullopt;
}

std::pair<std::vector<std::string>, std::optional<std::string>> parse_artist_track(const Json& entry) {
  const std::string title = idiomas::recortar(cadena(entry, "title"));
  std::string channel = cadena(entry, "channel");
  if (channel.empty()) channel = cadena(entry, "uploader");
  channel = idiomas::recortar(channel);
  const std::string clean = idiomas::recortar(sin_parentesis(title));
  const std::vector<std::string> parts = partes_guion(clean);
  const bool topic = termina_en(idiomas::minusculas(channel), "- topic");

  std::vector<std::string> crudos;
  if (topic) {
    std::string sin = channel.substr(0, channel.size() - 7);  // "- topic" is ASCII in the original too
    // "Adele - Topic" has become "Adele " here and ends as "Adele"; a channel that is just "-
    // Topic" ends empty and is discarded below.
    const std::size_t a = sin.find_first_not_of(" -");
    sin = a == std::string::npos ? std::string() : sin.substr(a, sin.find_last_not_of(" -") - a + 1);
    crudos.push_back(sin);
  }
  // Both ends are candidates, so the artist is found in "Artist - Track" and in "Track - Artist";
  // middle parts are ignored.
  if (parts.size() >= 2) {
    crudos.push_back(parts.front());
    crudos.push_back(parts.back());
  }
  if (!channel.empty() && !topic) crudos.push_back(channel);

  std::vector<std::string> candidatos;
  std::set<std::string> vistos;
  // Order is priority, since the artist lookup takes the first candidate with a usable record. Of
  // names differing only in case, the first spelling is kept.
  for (auto& c : crudos)
    if (!c.empty() && vistos.insert(idiomas::minusculas(c)).second) candidatos.push_back(std::move(c));

  std::optional<std::string> track;
  // The track is the last part even though that part is also an artist candidate. A title that is
  // all brackets, such as "(Live)", cleans to nothing and gives no track.
  if (parts.size() >= 2) {
    track = parts.back();
  } else if (!clean.empty()) {
    track = clean;
  }
  return {candidatos, track};
}

}  // namespace ferunda
