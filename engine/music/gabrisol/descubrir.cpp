// The search phase's driver: one page of links for the brief, the next page with --more, and the
// program's command line.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <set>
#include <system_error>
#include <unordered_set>

#include "config/tablas.h"
#include "dovenila/dovenila.h"
#include "eventos/error_motor.h"
#include "eventos/errores.h"
#include "ferunda/ferunda.h"
#include "gabrisol/gabrisol.h"
#include "herramientas/archivos.h"
#include "jorvalin/jorvalin.h"
#include "olmedrin/olmedrin.h"
#include "plataforma/soltar.h"
#include "plataforma/subproceso.h"
#include "yarmelo/yarmelo.h"

namespace gabrisol {

namespace fs = std::filesystem;

namespace {

const char* kNadaDeYoutube = "YouTube no devolvi\u00f3 nada \u2014 problema de red o de yt-dlp, no del brief";
const char* kSonido = "/usr/share/sounds/freedesktop/stereo/complete.oga";

std::string ahora_local() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  return b;
}

std::string id_de(const Entrada& c) { return yarmelo::texto_de(c->e, "id"); }

// The end-of-search sound, when the player and the sound are there; never waited for.
void sonar() {
  if (!fs::exists(kSonido)) return;
  plataforma::OpcionesProceso op;
  op.descartar = true;
  op.nuevo_grupo = true;
  try {
    plataforma::soltar(plataforma::Proceso::lanzar({"paplay", kSonido}, op));
  } catch (const std::system_error&) {
    // no player on this system
  }
}

// Copies the shared pointers that pass, in their order; the records stay shared with the input
// pool. fuera runs once per candidate, which lets a predicate count as it goes.
Pool sin(const Pool& p, const std::function<bool(const Entrada&)>& fuera) {
  Pool r;
  for (const auto& c : p)
    if (!fuera(c)) r.push_back(c);
  return r;
}

}  // namespace

EstadoMas _more_state(const fs::path& out_path, const Json& brief) {
  Json prev;
  try {
    prev = herramientas::leer_json(out_path);
  } catch (const herramientas::ErrorJson&) {
    return {};
  } catch (const std::system_error&) {
    return {};
  }
  // The ids shown for another brief say nothing about this one, so a differing hash starts again
  // at page 0 with nothing excluded.
  if (herramientas::miembro(prev, "brief_hash") != _brief_hash(brief)) return {};
  EstadoMas r;
  const Json& p = herramientas::miembro(prev, "page");
  r.page = (p.is_number_integer() ? p.get<int>() : 0) + 1;
  for (const auto& id : herramientas::miembro(prev, "shown_ids"))
    if (id.is_string()) r.exclude.insert(id.get<std::string>());
  const Json& n = herramientas::miembro(prev, "raw_count");
  r.prev_raw = n.is_number_integer() ? n.get<long long>() : 0;
  return r;
}

Json discover(const Json& brief, const fs::path& data_dir, dovenila::MusicSource& source, int page,
              const std::set<std::string>& exclude_ids, long long prev_raw, const jorvalin::FuenteModelo& modelo) {
  const Json& M = config::MUSIC();
  const int links_page = M.at("links_page").get<int>();
  const int min_warn = M.at("min_links_warn").get<int>();
  std::vector<std::string> warnings;

  // Pages 0, 1, 2 and 3 ask at depth 1, 2, 3 and 4, and later pages stay at 4. The extra depth
  // matters because ids already shown are taken out below, so a repeat of the first search would
  // leave little.
  const Pool pool = _gather(brief, source, warnings, std::min(page + 1, 4));
  // Nothing answered (offline, or yt-dlp not working): no page of no links is written over the
  // last one, and the search fails.
  if (pool.empty() && source.sin_respuesta()) throw eventos::ErrorMotor("sin_conexion");
  auto f = _filter(pool, brief, warnings, modelo);
  // Shown ids leave after the laws have run, so drops still counts the rejected songs of the whole
  // pool. The near-misses lose them too, or a rescued link could come back on the next page.
  auto excluido = [&](const Entrada& c) { return exclude_ids.count(id_de(c)) > 0; };
  f.kept = sin(f.kept, excluido);
  f.near_misses = sin(f.near_misses, excluido);
  const auto negros = olmedrin::blacklist_ids();
  if (!negros.empty()) {
    int fuera = 0;
    auto vetado = [&](const Entrada& c) {
      // A reference survives the blacklist, since the brief itself names it. The predicate also
      // adds to fuera, over both calls of sin, so drops gets one total for kept songs and
      // near-misses.
      const bool v = negros.count(id_de(c)) && yarmelo::texto_de(c->e, "origin") != "reference";
      fuera += v;
      return v;
    };
    f.kept = sin(f.kept, vetado);
    f.near_misses = sin(f.near_misses, vetado);
    if (fuera) f.drops["disliked"] = fuera;
  }
  dovenila::linea(std::to_string(f.kept.size()) + " candidatas tras filtros");

  Json entradas = Json::array();
  for (const auto& c : f.kept) entradas.push_back(c->e);
  // Only kept songs are scored here. An id without a taste score gets 0.5 in _rank, which matters
  // for the near-misses handed to _rescue.
  const Json taste = olmedrin::score_links(entradas, brief);
  const Json& ev = herramientas::miembro(brief, "event_type");
  const auto tvec = jorvalin::embed({_theme_text(ev.is_string() ? ev.get<std::string>() : std::string())}, modelo);

  // Half a page extra, by integer division, goes into the laws of _enrich so that their drops need
  // not leave the page short: a page of 15 checks 22 songs.
  const std::size_t tope = links_page + links_page / 2;
  const Json previo = _rank(f.kept, brief, taste, tvec, modelo);
  // _rank returns plain records, so this map leads from an id back to the shared candidate that
  // _enrich needs.
  std::unordered_map<std::string, Entrada> por_id;
  for (const auto& c : f.kept) por_id.emplace(id_de(c), c);
  Pool top;
  for (std::size_t i = 0; i < previo.size() && i < tope; ++i) top.push_back(por_id.at(previo[i]["id"].get<std::string>()));
  const Pool vivos = _enrich(top, brief, warnings, modelo);
  // Ranked again because the theme part now reads the lyrics that _enrich fetched, where the first
  // ranking had only title and channel.
  Json links = _rank(vivos, brief, taste, tvec, modelo);
  if (links.size() > static_cast<std::size_t>(links_page)) links.erase(links.begin() + links_page, links.end());

  // The rescue starts below min_links_warn but fills up to links_page: with 8 and 15, a page of 5
  // links asks for 10 more, while one of 8 stays as it is. Rescued links are appended without a
  // new sort, so they stand below the regular ones.
  if (links.size() < static_cast<std::size_t>(min_warn) && !f.near_misses.empty())
    for (auto& l : _rescue(f.near_misses, brief, taste, tvec, links_page - static_cast<int>(links.size()), warnings,
                           modelo))
      links.push_back(std::move(l));

  // A later page whose deeper search brought no more than the previous raw_count is told that the
  // queries are exhausted; other short pages get the general advice.
  if (pool.empty())
    warnings.push_back(kNadaDeYoutube);
  else if (links.size() < static_cast<std::size_t>(min_warn))
    warnings.push_back(page > 0 && prev_raw > 0 && static_cast<long long>(pool.size()) <= prev_raw
                           ? "YouTube no da m\u00e1s para estas queries \u2014 cambi\u00e1 qu\u00e9 m\u00fasica quieres, el idioma o agrega una referencia"
                           : "pocos resultados \u2014 completa qu\u00e9 m\u00fasica quieres, agrega una referencia o relaj\u00e1 el idioma");

  // Only links that reached the page are added, so songs cut by the ranking can still appear on a
  // later one.
  std::set<std::string> shown = exclude_ids;
  for (const auto& l : links) shown.insert(l["id"].get<std::string>());
  Json res = Json::object();
  res["generated"] = ahora_local();
  res["page"] = page;
  res["search_offset"] = page * links_page;
  res["brief_hash"] = _brief_hash(brief);
  res["raw_count"] = pool.size();
  res["drops"] = f.drops;
  res["shown_ids"] = Json(std::vector<std::string>(shown.begin(), shown.end()));
  res["brief"] = brief;
  res["warnings"] = warnings;
  res["links"] = links;
  herramientas::escribir_json(data_dir / "music_links.json", res, herramientas::kFormaIndent2Utf8);

  ferunda::flush_cache();
  olmedrin::record_shown(links, brief);
  dovenila::linea("OK: " + std::to_string(links.size()) + " links \u2192 music_links.json");
  sonar();
  return res;
}

int buscar(const fs::path& data_dir, bool more) {
  const fs::path ruta = data_dir / "music_brief.json";
  if (!fs::exists(ruta)) {
    dovenila::linea("ERROR: falta music_brief.json (llenar formulario en el panel): " + ruta.string());
    return 1;
  }
  const Json brief = herramientas::leer_json(ruta);
  const EstadoMas e = more ? _more_state(data_dir / "music_links.json", brief) : EstadoMas{};
  dovenila::YouTubeSource source;
  try {
    discover(brief, data_dir, source, e.page, e.exclude, e.prev_raw);
  } catch (const eventos::ErrorMotor& x) {
    dovenila::linea(eventos::linea_error(x));
    return 1;
  }
  return 0;
}

}  // namespace gabrisol
