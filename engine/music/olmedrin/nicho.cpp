// The niche of a brief among the taste events, and the text and audio taste scores.
#include <Eigen/Core>

#include <algorithm>
#include <map>

#include "config/tablas.h"
#include "ferunda/ferunda.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "olmedrin/interno.h"

namespace olmedrin {

namespace {

// A non-empty list of numbers as 32-bit floats; none for anything else.
std::optional<std::vector<float>> vector_de(const Json& v) {
  // All or nothing: one element that is not a number rejects the whole vector, so a row is never
  // shortened and its width can be trusted as a key.
  if (!v.is_array() || v.empty()) return std::nullopt;
  std::vector<float> r;
  r.reserve(v.size());
  for (const Json& x : v) {
    if (!x.is_number()) return std::nullopt;
    r.push_back(x.get<float>());
  }
  return r;
}

// False when either set is empty; callers for whom an empty set means "no restriction" test that
// first.
bool se_cruzan(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return b.count(x) > 0; });
}

// Events (objects) of positive weight whose vector `clave` is usable.
Json positivos(const Json& d, const char* clave) {
  // A weight that is missing or not a number counts as 0 and drops the event. The vector is parsed
  // here only to see that it is usable; `Nichos::de` parses it again when it stacks the rows.
  Json r = Json::array();
  for (const Json& ev : herramientas::miembro(d, "events"))
    if (ev.is_object() && herramientas::numero(herramientas::miembro(ev, "weight")).value_or(0.0) > 0 && vector_de(herramientas::miembro(ev, clave)))
      r.push_back(ev);
  return r;
}

// The niche's vectors of one width stacked into one row-major matrix, with their multipliers;
// rows of another width are left out.
struct Nicho {
  // `m` holds filas() × ancho floats, row after row, and row i belongs to `mults[i]`; both vectors
  // must grow together.
  Eigen::Index ancho = 0;
  std::vector<float> m;
  std::vector<float> mults;
  Eigen::Index filas() const { return static_cast<Eigen::Index>(mults.size()); }
  // The best (cos × mult + 1) / 2 against `v`, in 32-bit floats; none for an empty niche.
  std::optional<double> mejor(const std::vector<float>& v) const {
    // Must come first: `maxCoeff` has no answer for zero rows.
    if (mults.empty()) return std::nullopt;
    using Filas = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const Filas> M(m.data(), filas(), ancho);
    // The view reads `ancho` floats from `v` without checking its size. Callers get the niche
    // through `de(v.size())`, which makes the two agree.
    const Eigen::Map<const Eigen::VectorXf> x(v.data(), ancho);
    const Eigen::Map<const Eigen::VectorXf> k(mults.data(), filas());
    // One dot product per row. It equals the cosine only for vectors of unit length; nothing here
    // divides by the norms.
    const Eigen::VectorXf cos = M * x;
    // The multiplier acts before the shift to [0, 1], so it pulls a match towards the neutral 0.5:
    // a cosine of 0.8 gives 0.9 with multiplier 1 and 0.7 with 0.5.
    const Eigen::ArrayXf valores = (cos.array() * k.array() + 1.0f) / 2.0f;
    return static_cast<double>(valores.maxCoeff());
  }
};

// One niche per width met, built on first need.
class Nichos {
 public:
  // Keeps references, not copies: `scoped` and `mults` must outlive this object, and `mults[i]`
  // must belong to `scoped[i]`.
  Nichos(const Json& scoped, const std::vector<float>& mults, const char* clave) : scoped_(scoped), mults_(mults), clave_(clave) {}
  const Nicho& de(std::size_t ancho) {
    // A width no event has is stored as an empty niche, so it is not searched for twice and
    // `mejor` answers none for it. Map nodes do not move, so references returned earlier stay
    // valid when another width is added.
    auto [it, nuevo] = hechos_.try_emplace(ancho);
    if (!nuevo) return it->second;
    Nicho& n = it->second;
    n.ancho = static_cast<Eigen::Index>(ancho);
    for (std::size_t i = 0; i < scoped_.size(); ++i) {
      const auto v = vector_de(herramientas::miembro(scoped_[i], clave_));
      if (!v || v->size() != ancho) continue;
      n.m.insert(n.m.end(), v->begin(), v->end());
      n.mults.push_back(mults_[i]);
    }
    return n;
  }

 private:
  const Json& scoped_;
  const std::vector<float>& mults_;
  const char* clave_;
  std::map<std::size_t, Nicho> hechos_;
};

// Entries that share an id collapse into one key, and anything but a list gives an empty object.
Json mapa_de(const Json& entries, double valor) {
  Json r = Json::object();
  if (entries.is_array())
    for (const Json& e : entries) r[texto(e, "id")] = valor;
  return r;
}

}  // namespace

const std::map<std::string, std::string>& FAMILY() {
  static const std::map<std::string, std::string> t = [] {
    std::map<std::string, std::string> m;
    for (const auto& [familia, palabras] : config::GENRE_FAMILIES().items())
      for (const Json& p : palabras) m[p.get<std::string>()] = familia;
    return m;
  }();
  return t;
}

// A genre outside the table stands as its own family, so two events with the same unlisted genre
// still meet. Words are looked up as written, with no change of case.
std::set<std::string> _families(const Json& genres) {
  std::set<std::string> r;
  if (!genres.is_array()) return r;
  for (const Json& g : genres) {
    if (!g.is_string()) continue;
    const std::string w = g.get<std::string>();
    const auto it = FAMILY().find(w);
    r.insert(it == FAMILY().end() ? w : it->second);
  }
  return r;
}

std::set<std::string> infer_contexts(const Json& wants) {
  std::set<std::string> r;
  const std::string n = ferunda::norm_text(unir_wants(wants));
  if (n.empty()) return r;
  for (const auto& [label, palabras] : config::CONTEXT_LEXICON().items())
    for (const Json& p : palabras)
      if (ferunda::palabra_entera(n, p.get<std::string>())) {
        r.insert(label);
        break;
      }
  return r;
}

// The brief's side decides how to compare: by code when it has one, otherwise by the term without
// regard to case. An event whose language cannot be resolved never matches.
bool same_lang(const Json& ev, const wesdrano::LanguageSpec& lengua) {
  const auto es = wesdrano::resolve(texto(ev, "language"));
  if (!es) return false;
  if (lengua.code) return es->code == lengua.code;
  return idiomas::minusculas(es->term) == idiomas::minusculas(lengua.term);
}

// Language and genre family are strict filters, each skipped when the brief gives none. Event type
// is only a preference, applied last to what remains.
Json _scope(const Json& events, const Json& brief) {
  Json r = Json::array();
  const auto lengua = wesdrano::resolve(texto(brief, "language"));
  const std::set<std::string> fams = _families(Json(ferunda::genre_laws(brief).first));
  for (const Json& ev : events) {
    if (!ev.is_object()) continue;
    if (lengua && !same_lang(ev, *lengua)) continue;
    if (!fams.empty() && !se_cruzan(_families(herramientas::miembro(ev, "genres")), fams)) continue;
    r.push_back(ev);
  }
  const Json event_type = texto(brief, "event_type");
  Json same_ev = Json::array();
  for (const Json& ev : r)
    if (herramientas::miembro(ev, "event_type") == event_type) same_ev.push_back(ev);
  // With 12 events left and 3 of the brief's type, the niche is those 3; with none of that type it
  // is all 12.
  return same_ev.empty() ? r : same_ev;
}

// One multiplier per event, in the order of `scoped`. An event keeps full weight when it shares a
// context with the brief or when the brief has no context at all; an event without contexts gets
// the lower weight as soon as the brief has one.
std::vector<float> _context_mults(const Json& scoped, const Json& brief) {
  const std::set<std::string> bctx = infer_contexts(herramientas::miembro(brief, "wants"));
  const float otra = config::TASTE().at("context_other_weight").get<float>();
  std::vector<float> r;
  for (const Json& ev : scoped)
    r.push_back(bctx.empty() || se_cruzan(infer_contexts(herramientas::miembro(ev, "wants")), bctx) ? 1.0f : otra);
  return r;
}

Json score_links(const Json& entries, const Json& brief, const fs::path& path) {
  const Json neutral = mapa_de(entries, 0.5);
  const Json scoped = _scope(positivos(_load(path), "emb"), brief);
  // Tested before embedding, so a profile with nothing to compare against does not cost a model
  // call.
  if (scoped.empty() || !entries.is_array() || entries.empty()) return neutral;
  std::vector<std::string> texts;
  for (const Json& e : entries) texts.push_back(texto_cancion(e));
  const std::optional<Matriz> filas = embeber(texts);
  // Rows are matched to entries by position; with another count the pairing would be unknown, so
  // every score stays neutral.
  if (!filas || filas->size() != entries.size()) return neutral;
  const std::vector<float> mults = _context_mults(scoped, brief);
  Nichos nichos(scoped, mults, "emb");
  std::set<std::string> chans;
  for (const Json& ev : scoped)
    if (const std::string c = texto(ev, "channel"); !c.empty()) chans.insert(c);
  const double boost = config::TASTE().at("channel_boost").get<double>();
  Json out = Json::object();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::vector<float>& v = (*filas)[i];
    // A row of a width no event has finds an empty niche and gets 0.5.
    double s = nichos.de(v.size()).mejor(v).value_or(0.5);
    const std::string c = texto(entries[i], "channel");
    // The boost is added once, however many events share the channel, and capped: with a boost of
    // 0.1, 0.95 becomes 1.0. Channels must be equal letter by letter.
    if (!c.empty() && chans.count(c)) s = std::min(1.0, s + boost);
    out[texto(entries[i], "id")] = herramientas::redondear(s, 3);
  }
  return out;
}

// Works like `score_links` with the entries' own audio vectors, so no model is called, and without
// a channel boost. An entry that lacks a usable vector, or whose width no event has, stays at 0.0.
Json score_audio(const Json& entries, const Json& brief, const fs::path& path) {
  Json out = mapa_de(entries, 0.0);
  const Json scoped = _scope(positivos(_load(path), "clap_emb"), brief);
  if (scoped.empty()) return out;
  const std::vector<float> mults = _context_mults(scoped, brief);
  Nichos nichos(scoped, mults, "clap_emb");
  for (const Json& e : entries) {
    double s = 0.0;
    if (const auto v = vector_de(herramientas::miembro(e, "clap_emb")))
      s = herramientas::redondear(nichos.de(v->size()).mejor(*v).value_or(0.0), 3);
    out[texto(e, "id")] = s;
  }
  return out;
}

}  // namespace olmedrin
