/*
 * Judges song candidates from their metadata and picks the best ones. The shortlist walks the
 * entries once, dropping repeated ids, lengths out of bounds, bad versions and avoided titles,
 * then scores what is left and sorts it. Bad versions and official uploads are recognised by two
 * patterns shared by all calls and never changed after they are built. Members are read through
 * helpers that turn missing or mistyped values into empty text or zero, so incomplete entries need
 * no checks of their own.
 */
#include "yarmelo/yarmelo.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "filas/candidatas.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "yarmelo/patron.h"

namespace yarmelo {

namespace {

const Patron& malo() {
  static const Patron p(BAD_TITLE_RE);
  return p;
}
const Patron& oficial() {
  static const Patron p(OFFICIAL_RE);
  return p;
}
// Both built when the library loads, not at the first call.
[[maybe_unused]] const bool kCompilados = (malo(), oficial(), true);

bool termina_en(std::string_view s, std::string_view fin) {
  // The size test comes first because the subtraction would wrap round for a text shorter than the
  // ending.
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

// The channel, else the uploader when the channel is lacking.
std::string canal_o_autor(const Json& e) {
  // A channel that is not text, or is empty, also falls through to the uploader.
  std::string c = texto_de(e, "channel");
  return c.empty() ? texto_de(e, "uploader") : c;
}

}  // namespace

std::string texto_de(const Json& e, std::string_view clave) {
  const Json& v = herramientas::miembro(e, clave);
  return v.is_string() ? v.get<std::string>() : std::string();
}

double numero_de(const Json& e, std::string_view clave) {
  return herramientas::numero(herramientas::miembro(e, clave)).value_or(0.0);
}

bool is_bad_version(std::optional<std::string_view> title, std::optional<std::string_view> channel) {
  std::string junto(title.value_or(""));
  // The blank keeps the last word of the title and the first of the channel apart; without it
  // "Song" and "live" would join as "Songlive" and lose the word boundary.
  junto += ' ';
  junto += channel.value_or("");
  return malo().buscar(junto);
}

bool is_official(std::optional<std::string_view> title, std::optional<std::string_view> channel) {
  const std::string ch = idiomas::minusculas(idiomas::recortar(channel.value_or("")));
  if (termina_en(ch, "- topic") || termina_en(ch, "vevo")) return true;
  const std::string_view t = title.value_or("");
  if (oficial().buscar(t)) return true;
  // Without a separator this is npos, and substr then takes the whole title as the artist.
  const std::size_t corte = t.find(" - ");
  const std::string first = idiomas::minusculas(idiomas::recortar(t.substr(0, corte)));
  // The emptiness test stops an empty title from matching an empty channel.
  return !first.empty() && first == ch;
}

double metadata_score(const Json& entry, double min_s, double max_s, std::string_view popularity) {
  const double official = is_official(texto_de(entry, "title"), canal_o_autor(entry)) ? 0.35 : 0.0;
  const double views = numero_de(entry, "view_count");
  // Adding 1 makes zero views score 0; the scale reaches its cap of 1 at 9,999,999 views.
  const double v = std::min(1.0, std::log10(views + 1) / 7.0);
  double pop = v;
  // The peak is 5/7, the value of v at 99,999 views. The term falls to 0 at v = 0.364, about 350
  // views, but at the cap of v = 1 it still leaves 0.18.
  if (popularity == "discover") pop = std::max(0.0, 1.0 - std::abs(v - 0.7142857142857143) / 0.35);
  const double dur = numero_de(entry, filas::candidatas::kDuracion);
  double ajuste = 0.0;
  // This range is tested first and does not look at the caller's bounds; those matter just for
  // lengths outside it.
  if (dur >= 150 && dur <= 300) {
    ajuste = 0.3;
  } else if (dur >= min_s && dur <= max_s) {
    ajuste = 0.15;
  }
  return herramientas::redondear(official + 0.35 * pop + ajuste, 4);
}

std::vector<std::string> lista_evitar(const std::optional<std::vector<std::string>>& avoid_terms) {
  std::vector<std::string> r;
  if (!avoid_terms) return r;
  for (const auto& t : *avoid_terms)
    if (!idiomas::recortar(t).empty()) r.push_back(idiomas::minusculas(t));
  return r;
}

bool evita(const std::vector<std::string>& evitar, std::string_view title) {
  if (evitar.empty()) return false;
  const std::string t = idiomas::minusculas(title);
  return std::any_of(evitar.begin(), evitar.end(), [&](const std::string& a) { return t.find(a) != std::string::npos; });
}

std::vector<const Json*> shortlist(const Json& entries, int k, double min_s, double max_s,
                                   const std::optional<std::vector<std::string>>& avoid_terms,
                                   const std::function<double(const Json&)>& sim_fn) {
  const std::vector<std::string> evitar = lista_evitar(avoid_terms);
  std::unordered_set<std::string> vistos;
  struct Fila {
    const Json* e;
    double clave;
  };
  std::vector<Fila> filas;
  for (const Json& e : entries) {
    if (!herramientas::verdadero(e)) continue;
    // A missing id is one more id value ("\x01" is no id's text).
    const Json& id = herramientas::miembro(e, "id");
    const std::string clave = id.is_null() ? std::string("\x01") : herramientas::volcar(id);
    // The id is recorded before the checks below, so an entry they reject still shuts out later
    // ones with the same id.
    if (!vistos.insert(clave).second) continue;
    const std::string title = texto_de(e, "title");
    const double dur = numero_de(e, filas::candidatas::kDuracion);
    // A missing duration reads as 0 and fails here unless min_s is 0 or less.
    if (!(dur >= min_s && dur <= max_s)) continue;
    if (is_bad_version(title, canal_o_autor(e))) continue;
    if (evita(evitar, title)) continue;
    filas.push_back({&e, metadata_score(e, min_s, max_s, "any") + (sim_fn ? 0.5 * sim_fn(e) : 0.0)});
  }
  // Stability is what keeps equal scores in input order; std::sort would not promise it.
  std::stable_sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) { return a.clave > b.clave; });
  std::vector<const Json*> r;
  // A zero or negative k yields an empty list.
  for (std::size_t i = 0; i < filas.size() && static_cast<int>(i) < k; ++i) r.push_back(filas[i].e);
  return r;
}

}  // namespace yarmelo
