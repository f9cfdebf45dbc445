// The score of a candidate link: closeness to the brief, metadata quality, closeness to the event's
// theme, how it was found and the user's taste.
#include <algorithm>

#include "config/tablas.h"
#include "filas/candidatas.h"
#include "gabrisol/gabrisol.h"
#include "herramientas/numerico.h"
#include "jorvalin/jorvalin.h"
#include "olmedrin/olmedrin.h"
#include "yarmelo/yarmelo.h"

namespace gabrisol {

namespace {

// These add up to 0.75; the theme and taste weights come from the configuration, and nothing here
// scales the total to 1.
constexpr double kPesoBrief = 0.35, kPesoMetadata = 0.2, kPesoOrigen = 0.2;

}  // namespace

std::string primeros_caracteres(const std::string& s, std::size_t n) {
  std::size_t i = 0, k = 0;
  while (i < s.size() && k < n) {
    // Must be unsigned: as a signed char a lead byte such as 0xC3 would be negative, test below
    // 0x80 and advance by one byte, splitting the character. For año and n = 2 the steps are 1 and
    // 2 bytes, so the first 3 bytes, añ, come back.
    const unsigned char c = s[i];
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++k;
  }
  return s.substr(0, std::min(i, s.size()));
}

Json _rank(const Pool& kept, const Json& brief, const Json& taste, const std::optional<jorvalin::Matriz>& tvec,
           const jorvalin::FuenteModelo& modelo) {
  const Json& M = config::MUSIC();
  const Json& K = config::KNOWLEDGE();
  const Json& ev = herramientas::miembro(brief, "event_type");
  const long long likes = olmedrin::taste_confidence(ev.is_string() ? ev.get<std::string>() : std::string());
  const double w_taste = likes >= config::TASTE().at("confident_likes").get<long long>()
                             ? M.at("taste_weight_confident").get<double>()
                             : M.at("taste_weight").get<double>();
  const auto bvec = jorvalin::embed({brief_text(brief)}, modelo);
  std::optional<jorvalin::Matriz> evec;
  const std::size_t max_chars = K.at("lyrics_max_chars").get<std::size_t>();
  if (!kept.empty()) {
    // The theme is measured on the lyrics when there are some, else on title and channel, so the
    // same song can score differently before and after fetch.
    std::vector<std::string> textos;
    for (const auto& c : kept)
      textos.push_back(primeros_caracteres(c->_lyrics && !c->_lyrics->empty()
                                    ? *c->_lyrics
                                    : yarmelo::texto_de(c->e, "title") + " " + yarmelo::texto_de(c->e, "channel"),
                                max_chars));
    evec = jorvalin::embed(textos, modelo);
  }
  const Json& pop = herramientas::miembro(brief, "popularity");
  const std::string popularidad = pop.is_string() ? pop.get<std::string>() : "any";
  const double min_s = M.at("min_song_duration").get<double>(), max_s = M.at("max_song_duration").get<double>();
  const double w_tema = K.at("theme_weight").get<double>();

  Json links = Json::array();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Json& e = kept[i]->e;
    // _emb comes from _filter or _rescue. Without a vector the neutral 0.5 stands in; when the
    // brief has no vector it does so for the whole list, leaving the order to the other parts.
    const double brief_sim = bvec && kept[i]->_emb ? jorvalin::cos(bvec->vector_fila(0), *kept[i]->_emb) : 0.5;
    const double metadata = yarmelo::metadata_score(e, min_s, max_s, popularidad);
    // at throws on a candidate without origin or with one that has no configured weight, so a new
    // origin needs its entry in origin_weights.
    const double origen = M.at("origin_weights").at(e.at("origin").get<std::string>()).get<double>();
    const std::string id = e.at("id").get<std::string>();
    const double gusto = taste.is_object() && taste.contains(id) ? taste[id].get<double>() : 0.5;
    const double tema = tvec && evec ? jorvalin::cos(tvec->vector_fila(0), evec->vector_fila(i)) : 0.5;
    // With a theme weight of 0.15 and a taste weight of 0.1, parts of 0.8 brief, 0.5 metadata, 0.5
    // theme, 1 origin and 0.5 taste give 0.28 + 0.1 + 0.075 + 0.2 + 0.05 = 0.705.
    const double total = kPesoBrief * brief_sim + kPesoMetadata * metadata + w_tema * tema + kPesoOrigen * origen +
                         w_taste * gusto;
    Json l = Json::object();
    for (const char* k : {"id", "title", "channel", filas::candidatas::kDuracion, "view_count", "url", "origin"}) l[k] = e.at(k);
    l["score"] = herramientas::redondear(total, 3);
    l["score_parts"] = {{"brief_sim", herramientas::redondear(brief_sim, 3)},
                        {filas::candidatas::kMetadata, herramientas::redondear(metadata, 3)},
                        {"theme", herramientas::redondear(tema, 3)},
                        {"origin", origen},
                        {"taste", herramientas::redondear(gusto, 3)}};
    links.push_back(std::move(l));
  }
  // Sorting uses the rounded score, so 0.7051 and 0.7054 tie at 0.705 and keep the order of kept.
  std::stable_sort(links.begin(), links.end(),
                   [](const Json& a, const Json& b) { return a["score"].get<double>() > b["score"].get<double>(); });
  return links;
}

}  // namespace gabrisol
