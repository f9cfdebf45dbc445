// The candidate pool of a brief and its metadata laws.
#include <algorithm>
#include <regex>
#include <unordered_map>

#include "config/tablas.h"
#include "ferunda/ferunda.h"
#include "filas/candidatas.h"
#include "gabrisol/gabrisol.h"
#include "jorvalin/jorvalin.h"
#include "plataforma/repartir.h"
#include "wesdrano/wesdrano.h"
#include "yarmelo/yarmelo.h"

namespace gabrisol {

namespace {

constexpr int kPorReferencia = 5;
constexpr int kPresupuestoBusqueda = 240;
constexpr int kHilosReunir = 4;

// A key that holds no list gives an empty result, and items that are not strings are skipped.
std::vector<std::string> textos_de_lista(const Json& brief, const char* clave) {
  std::vector<std::string> r;
  const Json& v = herramientas::miembro(brief, clave);
  if (v.is_array())
    for (const auto& x : v)
      if (x.is_string()) r.push_back(x.get<std::string>());
  return r;
}

// Makes a separate record with its own copy of the entry, so origin and the fields of the laws can
// be set without touching the search results.
Entrada con_origen(const Json& e, const char* origen) {
  auto c = std::make_shared<Candidata>();
  c->e = e;
  c->e["origin"] = origen;
  return c;
}

int entero_de(const Json& m, const char* clave) { return m.at(clave).get<int>(); }

}  // namespace

// A comma goes before a digit when the digits left, counting it, are a multiple of three and it is
// not the first: 1234567 gets one with 6 left and one with 3 left, giving 1,234,567.
std::string miles(long long n) {
  std::string d = std::to_string(n < 0 ? -n : n), r;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i && (d.size() - i) % 3 == 0) r.push_back(',');
    r.push_back(d[i]);
  }
  return n < 0 ? "-" + r : r;
}

Pool _gather(const Json& brief, dovenila::MusicSource& source, std::vector<std::string>& warnings, int depth) {
  const Json& M = config::MUSIC();
  const double min_s = M.at("min_song_duration").get<double>(), max_s = M.at("max_song_duration").get<double>();
  std::vector<std::string> refs;
  for (const auto& r : textos_de_lista(brief, "references"))
    if (!recortar(r).empty()) refs.push_back(recortar(r));

  Pool pool;
  if (!refs.empty()) {
    dovenila::linea("Buscando " + std::to_string(refs.size()) + " referencia(s)\u2026");
    std::vector<std::string> textos;
    // The suffix is part of a key: the results of the joint search are sorted back to their
    // reference by comparing query with this same text, so both places must change together.
    for (const auto& r : refs) textos.push_back(r + " song");
    const Json encontrados = source.search_metadata(textos, kPorReferencia);
    const auto avoid = textos_de_lista(brief, "avoid");
    for (const auto& r : refs) {
      Json suyos = Json::array();
      for (const auto& e : encontrados)
        if (yarmelo::texto_de(e, "query") == r + " song") suyos.push_back(e);
      // One result stands for the reference. A reference written twice adds its song twice here;
      // the merge at the end leaves one.
      const auto mejor = yarmelo::shortlist(suyos, 1, min_s, max_s, avoid);
      if (mejor.empty())
        warnings.push_back("referencia sin resultados: " + r);
      else
        pool.push_back(con_origen(*mejor.front(), "reference"));
    }
  } else {
    warnings.push_back("sin referencias \u2014 agrega una canci\u00f3n o artista para mejores resultados");
  }

  const auto queries = build_queries_v2(brief);
  // The budget of 240 is spread over the queries, with metadata_per_query as the floor. With a
  // floor of 25, 4 queries get 60 each and 12 get 25 instead of 20; depth 2 doubles that. The
  // inner max keeps the divisor from being 0.
  const int per_query =
      std::max(entero_de(M, "metadata_per_query"), kPresupuestoBusqueda / std::max<int>(queries.size(), 1)) * depth;
  const int por_mix = entero_de(M, "mix_per_reference") * depth;

  // Tasks in submission order: one mix per reference entry, then the brief search.
  const std::size_t n_mix = pool.size();
  // One slot per task, so the threads write to separate elements and the merge order does not
  // depend on which ends first. The source must bear calls running side by side.
  std::vector<Json> resultados(n_mix + 1);
  std::vector<std::string> semillas;
  for (const auto& c : pool) semillas.push_back(yarmelo::texto_de(c->e, "id"));
  plataforma::repartir(n_mix + 1, kHilosReunir, [&](std::size_t i) {
    resultados[i] = i < n_mix ? source.mix_entries(semillas[i], por_mix) : source.search_metadata(queries, per_query);
  });
  for (std::size_t i = 0; i <= n_mix; ++i)
    for (const auto& e : resultados[i]) pool.push_back(con_origen(e, i < n_mix ? "mix" : "search"));

  Pool r;
  std::unordered_map<std::string, std::size_t> sitio;
  // The first sighting of an id fixes its place in the pool; a repeat with a lower ORIGIN_RANK
  // replaces the whole record there, and one with an equal or higher rank is dropped.
  for (auto& c : pool) {
    const std::string id = yarmelo::texto_de(c->e, "id");
    auto it = sitio.find(id);
    if (it == sitio.end()) {
      sitio.emplace(id, r.size());
      r.push_back(c);
    } else if (ORIGIN_RANK(c->e["origin"].get<std::string>()) < ORIGIN_RANK(r[it->second]->e["origin"].get<std::string>())) {
      r[it->second] = c;
    }
  }
  return r;
}

std::vector<std::string> terminos_evitar(const Json& brief) {
  std::vector<std::string> r;
  for (const auto& t : ferunda::vocal_gender_laws(brief).second)
    if (!recortar(t).empty() && !ferunda::has_genre_term(t)) r.push_back(t);
  return r;
}

Json drops_vacios() {
  Json d = Json::object();
  // contar in _filter reads the old value as an int, so a key it uses must be set to 0 here first.
  for (const char* k : {"versi\u00f3n", "instrumental", "duraci\u00f3n", "avoid", "g\u00e9nero", "hits", "idioma"}) d[k] = 0;
  return d;
}

namespace {

const std::regex& INSTRUMENTAL_RE() {
  static const std::regex re("instrumental", std::regex::icase);
  return re;
}

std::string texto_entrada(const Json& e) { return yarmelo::texto_de(e, "title") + " " + yarmelo::texto_de(e, "channel"); }

double max_cos(const jorvalin::Matriz& m, const std::vector<double>& v) {
  // Starts at the lowest possible cosine, so negative matches still count; a matrix without rows
  // gives -1.
  double mejor = -1.0;
  for (std::size_t i = 0; i < m.filas; ++i) mejor = std::max(mejor, jorvalin::cos(m.vector_fila(i), v));
  return mejor;
}

}  // namespace

Filtrado _filter(const Pool& pool, const Json& brief, std::vector<std::string>& warnings,
                 const jorvalin::FuenteModelo& modelo) {
  const Json& M = config::MUSIC();
  const double min_s = M.at("min_song_duration").get<double>(), max_s = M.at("max_song_duration").get<double>();
  const long long piso = M.at("hits_min_views").get<long long>();
  const double margen = M.at("lang_margin").get<double>(), umbral_idioma = M.at("lang_sim_threshold").get<double>();
  const double umbral_evitar = M.at("avoid_sim_threshold").get<double>();

  const Json& idioma = herramientas::miembro(brief, "language");
  const auto lengua = wesdrano::resolve(idioma.is_string() ? idioma.get<std::string>() : std::string());
  const auto evitar = terminos_evitar(brief);
  const auto prohibidos = ferunda::genre_laws(brief).second;
  const auto evitar_min = yarmelo::lista_evitar(evitar);
  const bool quiere_voz = herramientas::miembro(brief, "vocal") == "vocal";
  const bool ley_hits = herramientas::miembro(brief, "popularity") == "hits";

  Filtrado f{{}, {}, drops_vacios()};
  Pool idioma_nm;
  auto contar = [&](const char* k) { f.drops[k] = f.drops[k].get<int>() + 1; };
  // The first law that fails decides, so a song adds to at most one counter in this loop. A miss
  // of the hits law becomes a near-miss that _rescue may bring back; the laws before it reject for
  // good.
  for (const auto& c : pool) {
    const Json& e = c->e;
    if (yarmelo::texto_de(e, "origin") == "reference") {
      f.kept.push_back(c);
      continue;
    }
    const std::string title = yarmelo::texto_de(e, "title"), channel = yarmelo::texto_de(e, "channel");
    const double dur = yarmelo::numero_de(e, filas::candidatas::kDuracion);
    if (yarmelo::is_bad_version(title, channel)) {
      contar("versi\u00f3n");
    } else if (quiere_voz && std::regex_search(title, INSTRUMENTAL_RE())) {
      contar("instrumental");
    } else if (dur < min_s || dur > max_s) {
      contar("duraci\u00f3n");
    } else if (yarmelo::evita(evitar_min, title)) {
      contar("avoid");
    } else if (!prohibidos.empty() && std::any_of(prohibidos.begin(), prohibidos.end(), [&](const std::string& g) {
                 return ferunda::palabra_entera(ferunda::norm_text(title), g);
               })) {
      contar("g\u00e9nero");
    } else if (ley_hits && [&] {
                 // An upload that is not official needs four times the floor: with a floor of
                 // 1,000,000 an official one passes at 1,200,000 and another fails at 3,000,000.
                 const long long v = static_cast<long long>(yarmelo::numero_de(e, "view_count"));
                 return v < piso || (!yarmelo::is_official(title, channel) && v < 4 * piso);
               }()) {
      contar("hits");
      const long long v = static_cast<long long>(yarmelo::numero_de(e, "view_count"));
      c->_nm_reason = "hits";
      c->_nm = "no verificada como hit (" + miles(v) + " vistas" +
               (yarmelo::is_official(title, channel) ? "" : ", canal no oficial") + ")";
      f.near_misses.push_back(c);
    } else {
      f.kept.push_back(c);
    }
  }
  if (ley_hits && f.drops["hits"].get<int>() > 0)
    warnings.push_back(std::to_string(f.drops["hits"].get<int>()) + " descartada(s) por hits = ley (piso " + miles(piso) +
                       " vistas + subida oficial)");

  // From here on row i of vectores belongs to f.kept[i], so a law that removes songs must rebuild
  // both together. It stays unset when no song is left or embed gives nothing.
  std::optional<jorvalin::Matriz> vectores;
  if (!f.kept.empty()) {
    std::vector<std::string> textos;
    for (const auto& c : f.kept) textos.push_back(texto_entrada(c->e));
    vectores = jorvalin::embed(textos, modelo);
  }

  if (lengua) {
    std::optional<std::vector<bool>> veredictos;
    // Where script is set the model is not asked for a verdict and wesdrano::matches decides
    // below.
    if (!lengua->script && vectores) {
      // The wanted language is left out, or it would be compared with itself; for english four
      // rivals remain, for a term outside the list all five.
      std::vector<std::string> contraste;
      for (const char* l : {"spanish", "english", "portuguese", "french", "italian"})
        if (lengua->term != l) contraste.push_back(std::string("a song in ") + l + " language");
      const auto meta = jorvalin::embed({"a song in " + lengua->term + " language"}, modelo);
      const auto otros = jorvalin::embed(contraste, modelo);
      if (meta && otros) {
        const auto t = meta->vector_fila(0);
        veredictos.emplace();
        for (std::size_t i = 0; i < vectores->filas; ++i) {
          const auto v = vectores->vector_fila(i);
          // The wanted language may trail the best rival by margen: with 0.02, a closeness of 0.40
          // passes against 0.41 and fails against 0.43.
          veredictos->push_back(jorvalin::cos(t, v) >= max_cos(*otros, v) - margen);
        }
      }
    }
    if (!lengua->script && !veredictos)
      warnings.push_back("filtro de idioma '" + lengua->term + "' aproximado (sin modelo de embeddings)");
    Pool quedan;
    std::optional<jorvalin::Matriz> v2;
    std::vector<std::size_t> filas;
    for (std::size_t i = 0; i < f.kept.size(); ++i) {
      const auto& c = f.kept[i];
      const bool ok = veredictos ? (*veredictos)[i] : wesdrano::matches(c->e, lengua, std::nullopt, umbral_idioma);
      // References stay even with a negative verdict, since the brief names them itself.
      if (ok || yarmelo::texto_de(c->e, "origin") == "reference") {
        quedan.push_back(c);
        filas.push_back(i);
      } else {
        contar("idioma");
        c->_nm_reason = "idioma";
        c->_nm = "idioma " + lengua->term + " no confirmado en el t\u00edtulo";
        // Held apart so that language near-misses can be added after the hits ones at the end.
        idioma_nm.push_back(c);
      }
    }
    f.kept = std::move(quedan);
    // Copies the surviving rows in order: if songs 0, 2 and 3 of four stay, the new matrix has 3
    // rows and song 2 moves to row 1.
    if (vectores) {
      jorvalin::Matriz m{filas.size(), vectores->columnas, {}};
      for (auto i : filas) m.valores.insert(m.valores.end(), vectores->fila(i), vectores->fila(i) + vectores->columnas);
      vectores = std::move(m);
    }
    if (!lengua->known) warnings.push_back("idioma '" + lengua->term + "' no reconocido \u2014 filtro aproximado");
  }

  // Compares through vectors what yarmelo::evita tested on the title; both count under avoid.
  // Without vectors this pass does not run.
  if (!evitar.empty() && vectores) {
    if (const auto av = jorvalin::embed(evitar, modelo)) {
      Pool quedan;
      jorvalin::Matriz m{0, vectores->columnas, {}};
      for (std::size_t i = 0; i < f.kept.size(); ++i) {
        const auto& c = f.kept[i];
        // The closest avoid term decides; a cosine equal to the threshold still passes.
        if (yarmelo::texto_de(c->e, "origin") != "reference" && max_cos(*av, vectores->vector_fila(i)) > umbral_evitar) {
          contar("avoid");
          continue;
        }
        quedan.push_back(c);
        m.valores.insert(m.valores.end(), vectores->fila(i), vectores->fila(i) + vectores->columnas);
        ++m.filas;
      }
      f.kept = std::move(quedan);
      vectores = std::move(m);
    }
  }

  // Set only once the survivors are final, since _rank later reads _emb from the record alone,
  // without row numbers.
  if (vectores)
    for (std::size_t i = 0; i < f.kept.size(); ++i) f.kept[i]->_emb = vectores->vector_fila(i);

  std::string linea;
  for (const auto& [k, v] : f.drops.items())
    if (v.get<int>() > 0) linea += (linea.empty() ? "" : ", ") + k + " \u2212" + std::to_string(v.get<int>());
  dovenila::linea("Filtros: " + (linea.empty() ? std::string("nada") : linea));

  f.near_misses.insert(f.near_misses.end(), idioma_nm.begin(), idioma_nm.end());
  return f;
}

}  // namespace gabrisol
