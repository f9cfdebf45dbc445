// Near-misses brought back, best first, to fill a short page: lyrics in the wanted language
// clear the mark; the others carry `law_warning` and stand below.
#include <algorithm>
#include <unordered_map>

#include "gabrisol/gabrisol.h"
#include "jorvalin/jorvalin.h"
#include "wesdrano/wesdrano.h"
#include "yarmelo/yarmelo.h"

namespace gabrisol {

namespace {
constexpr std::size_t kLote = 10;
}

Json _rescue(const Pool& near, const Json& brief, const Json& taste, const std::optional<jorvalin::Matriz>& tvec,
             int n_slots, std::vector<std::string>& warnings, const jorvalin::FuenteModelo& modelo) {
  const Json& idioma = herramientas::miembro(brief, "language");
  const auto lengua = wesdrano::resolve(idioma.is_string() ? idioma.get<std::string>() : std::string());
  std::vector<std::string> textos;
  for (const auto& c : near) textos.push_back(yarmelo::texto_de(c->e, "title") + " " + yarmelo::texto_de(c->e, "channel"));
  // _filter gives vectors only to the songs it kept, so near-misses need theirs here or _rank
  // would take 0.5 for closeness to the brief.
  if (const auto v = jorvalin::embed(textos, modelo))
    for (std::size_t i = 0; i < near.size(); ++i) near[i]->_emb = v->vector_fila(i);
  std::unordered_map<std::string, Entrada> indice;
  for (const auto& c : near) indice[yarmelo::texto_de(c->e, "id")] = c;

  Pool cola;
  for (const auto& l : _rank(near, brief, taste, tvec, modelo)) cola.push_back(indice.at(l["id"].get<std::string>()));
  Pool rescatadas;
  std::size_t pos = 0;
  // Batches limit the lookups to about what the free slots need. A batch is finished even when it
  // overshoots: for 12 slots, 7 and then 8 survivors make 15, cut to 12 below. A negative n_slots
  // counts as 0, since the cast would otherwise make it huge.
  while (rescatadas.size() < static_cast<std::size_t>(std::max(n_slots, 0)) && pos < cola.size()) {
    Pool lote(cola.begin() + pos, cola.begin() + std::min(cola.size(), pos + kLote));
    pos += lote.size();
    std::vector<std::string> propios;  // the batch's law messages never reach the page
    for (const auto& c : _enrich(lote, brief, propios, modelo)) {
      // Surviving _enrich is not enough to clear the mark: the lyrics must exist and match the
      // language. A hits mark stays in any case.
      if (c->_nm_reason == "idioma" && c->_lyrics && !c->_lyrics->empty() && wesdrano::lyrics_lang_ok(*c->_lyrics, lengua))
        c->_nm.reset();
      rescatadas.push_back(c);
    }
  }

  Json links = _rank(rescatadas, brief, taste, tvec, modelo);
  for (auto& l : links) {
    const auto& c = indice.at(l["id"].get<std::string>());
    if (c->_nm && !c->_nm->empty()) l["law_warning"] = *c->_nm;
  }
  // Unmarked links come first whatever their score, so the cut below takes marked ones off first.
  std::stable_sort(links.begin(), links.end(), [](const Json& a, const Json& b) {
    const bool ma = a.contains("law_warning"), mb = b.contains("law_warning");
    if (ma != mb) return !ma;
    return a["score"].get<double>() > b["score"].get<double>();
  });
  if (links.size() > static_cast<std::size_t>(std::max(n_slots, 0))) links.erase(links.begin() + std::max(n_slots, 0), links.end());
  // Counted after the cut, so the warning speaks only of links that are returned.
  const auto marcadas = std::count_if(links.begin(), links.end(), [](const Json& l) { return l.contains("law_warning"); });
  if (marcadas > 0)
    warnings.push_back(std::to_string(marcadas) +
                       " casi-aprobada(s) con \u26a0 para completar la lista \u2014 no cumplen todo lo pedido");
  return links;
}

}  // namespace gabrisol
