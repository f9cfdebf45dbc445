// The laws that need outside data, on the top of the ranking: the artist's voice and genre, the
// lyrics' language, avoid terms against the lyrics.
#include <algorithm>

#include "config/tablas.h"
#include "dovenila/dovenila.h"
#include "ferunda/ferunda.h"
#include "gabrisol/gabrisol.h"
#include "jorvalin/jorvalin.h"
#include "plataforma/repartir.h"
#include "wesdrano/wesdrano.h"
#include "yarmelo/yarmelo.h"

namespace gabrisol {

namespace {

constexpr int kHilosLetras = 10;

bool es_referencia(const Entrada& c) { return yarmelo::texto_de(c->e, "origin") == "reference"; }

std::string unir(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& x : v) r += (r.empty() ? "" : ", ") + x;
  return r;
}

}  // namespace

// Only the first artist candidate is tried; without one the search goes by the track alone. The
// result, found or not, replaces _lyrics.
void fetch(Candidata& c) {
  auto [cands, track] = ferunda::parse_artist_track(c.e);
  c._lyrics = ferunda::get_lyrics(cands.empty() ? std::nullopt : std::optional<std::string>(cands.front()), track);
}

Pool _enrich(const Pool& pool, const Json& brief, std::vector<std::string>& warnings,
             const jorvalin::FuenteModelo& modelo) {
  const auto laws = ferunda::vocal_gender_laws(brief).first;
  const auto evitar = terminos_evitar(brief);
  const auto [want, avoid] = ferunda::genre_laws(brief);
  Pool kept = pool;

  // Without a voice or genre law no artist is looked up, which spares the queries.
  if ((!laws.empty() || !want.empty() || !avoid.empty()) && !pool.empty()) {
    dovenila::linea("Verificando artistas (MusicBrainz)\u2026");
    int dropped_gender = 0, dropped_genre = 0, unv_voice = 0, unv_genre = 0;
    Pool quedan;
    for (const auto& c : pool) {
      if (es_referencia(c)) {
        quedan.push_back(c);
        continue;
      }
      // An unknown artist becomes a null gender and no tags, so the voice law counts it as
      // unverified instead of dropping it.
      const Json rec = ferunda::artist_info(c->e).value_or(Json{{"gender", nullptr}, {"tags", Json::array()}});
      const Json& g = herramientas::miembro(rec, "gender");
      // The laws are named after what they forbid: a gender of female is dropped when laws holds
      // no_female.
      if (!laws.empty() && g.is_string() && laws.count("no_" + g.get<std::string>())) {
        ++dropped_gender;
        continue;
      }
      if (!want.empty() || !avoid.empty()) {
        std::vector<std::string> tags;
        for (const auto& t : herramientas::miembro(rec, "tags"))
          if (t.is_string()) tags.push_back(t.get<std::string>());
        // No value means there is no verdict; the song then stays and counts as unverified. Only
        // the answer drop removes it.
        const auto v = ferunda::genre_from_tags(tags, want, avoid);
        if (v == "drop") {
          ++dropped_genre;
          continue;
        }
        if (!v) ++unv_genre;
      }
      // Counted after the genre law, so the number covers only songs that stay in the pool.
      if (!laws.empty() && !g.is_string()) ++unv_voice;
      quedan.push_back(c);
    }
    kept = std::move(quedan);
    if (!laws.empty())
      warnings.push_back(std::to_string(dropped_gender) + " descartada(s) por voz " +
                         (laws.count("no_female") ? "femenina" : "masculina") + "; " + std::to_string(unv_voice) +
                         " sin verificar (se revisan al Analizar)");
    if (!want.empty() || !avoid.empty()) {
      auto todos = want;
      todos.insert(todos.end(), avoid.begin(), avoid.end());
      warnings.push_back(std::to_string(dropped_genre) + " descartada(s) por g\u00e9nero (" + unir(todos) + " = ley); " +
                         std::to_string(unv_genre) + " sin verificar (se revisan al Analizar)");
    }
  }

  // Lyrics are fetched even without a language or avoid law, because the next _rank builds its
  // theme part on them. Coming after the artist laws saves the lookups of dropped songs. Each task
  // writes only the _lyrics of its own candidate, so the tasks need no lock.
  if (!kept.empty()) {
    dovenila::linea("Buscando letras (LRCLIB) para top " + std::to_string(kept.size()) + "\u2026");
    plataforma::repartir(kept.size(), kHilosLetras, [&](std::size_t i) { fetch(*kept[i]); });
  }

  const Json& idioma = herramientas::miembro(brief, "language");
  if (const auto lengua = wesdrano::resolve(idioma.is_string() ? idioma.get<std::string>() : std::string())) {
    const std::size_t antes = kept.size();
    Pool quedan;
    for (const auto& c : kept)
      if (es_referencia(c) || wesdrano::lyrics_lang_ok(c->_lyrics.value_or(""), lengua)) quedan.push_back(c);
    kept = std::move(quedan);
    if (antes > kept.size())
      warnings.push_back(std::to_string(antes - kept.size()) + " descartada(s) por letra en otro idioma (" + lengua->term +
                         " = ley)");
  }

  if (!evitar.empty() && !kept.empty()) {
    const std::size_t max_chars = config::KNOWLEDGE().at("lyrics_max_chars").get<std::size_t>();
    const double umbral = config::KNOWLEDGE().at("avoid_lyrics_threshold").get<double>();
    std::vector<std::string> textos;
    // A song without lyrics still gets a text, the empty one, so that row i of lvecs belongs to
    // kept[i].
    for (const auto& c : kept) textos.push_back(primeros_caracteres(c->_lyrics.value_or(""), max_chars));
    const auto avecs = jorvalin::embed(evitar, modelo);
    const auto lvecs = jorvalin::embed(textos, modelo);
    // Without vectors for both sides this law is skipped and kept stays as it is.
    if (avecs && lvecs) {
      Pool quedan;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto& c = kept[i];
        // The highest cosine over the avoid terms decides, with negatives counted as 0. With a
        // threshold of 0.5, cosines of 0.2 and 0.6 give 0.6 and the song goes; exactly 0.5 stays.
        // A song without lyrics cannot be judged and stays.
        double mejor = 0.0;
        if (c->_lyrics && !c->_lyrics->empty())
          for (std::size_t a = 0; a < avecs->filas; ++a)
            mejor = std::max(mejor, jorvalin::cos(avecs->vector_fila(a), lvecs->vector_fila(i)));
        if (es_referencia(c) || !c->_lyrics || c->_lyrics->empty() || mejor <= umbral) quedan.push_back(c);
      }
      kept = std::move(quedan);
    }
  }
  return kept;
}

}  // namespace gabrisol
