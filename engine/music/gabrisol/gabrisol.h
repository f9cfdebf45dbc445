// The music search phase: a written brief (music_brief.json) becomes the search texts, the pool of
// song candidates gathered from the music source (references, their mixes, the brief's queries),
// the laws of the brief, the ranking and the page of links (music_links.json). Nothing is downloaded.
//
// A candidate is one shared record: its MusicEntry (`e`, what may reach a page) and the working
// fields the laws attach to it, which never reach a file.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dovenila/dovenila.h"
#include "herramientas/json.h"
#include "jorvalin/jorvalin.h"

namespace gabrisol {

using herramientas::Json;

struct Candidata {
  Json e;                                   // MusicEntry with `origin`
  std::optional<std::vector<double>> _emb;  // text vector of title + " " + channel
  std::optional<std::string> _nm;           // why it missed a soft law
  std::string _nm_reason;                   // "hits" or "idioma"
  std::optional<std::string> _lyrics;
};
using Entrada = std::shared_ptr<Candidata>;
using Pool = std::vector<Entrada>;

// Trust of a route: lower is more trusted.
int ORIGIN_RANK(std::string_view origin);

// Twelve lower-case hex digits of the MD5 of the brief written compactly with sorted keys.
std::string _brief_hash(const Json& brief);
// At most four English keywords of a free phrase; the phrase itself, trimmed, when none.
std::string _compact_want(std::string_view want);
// The search texts of the brief, best first, no repeats, 2 to 12.
std::vector<std::string> build_queries_v2(const Json& brief);
// The theme words of an event type.
std::string _theme_text(std::string_view event_type);
// One line describing the whole brief.
std::string brief_text(const Json& brief);

// The candidate pool: each reference's best match, the mixes of those, the brief's queries,
// one entry per id with its most trusted origin. `depth` multiplies the amounts asked.
Pool _gather(const Json& brief, dovenila::MusicSource& source, std::vector<std::string>& warnings, int depth = 1);

// The avoid terms left to the word laws: not blank, naming neither a voice nor a genre (untrimmed).
std::vector<std::string> terminos_evitar(const Json& brief);

// The seven law counters in their order.
Json drops_vacios();

struct Filtrado {
  Pool kept;
  Pool near_misses;  // hits ones first, then language ones
  Json drops;
};
// The metadata laws; references pass every one. Prints the "Filtros:" line. Texts are compared
// through the model of `modelo`, as in the functions below that take one.
Filtrado _filter(const Pool& pool, const Json& brief, std::vector<std::string>& warnings,
                 const jorvalin::FuenteModelo& modelo = {});

// MusicLink records of the candidates, best rounded score first (stable). `taste`: id to taste
// score; `tvec`: the one-row theme vector, or none.
Json _rank(const Pool& kept, const Json& brief, const Json& taste, const std::optional<jorvalin::Matriz>& tvec,
           const jorvalin::FuenteModelo& modelo = {});

// The lyrics of one candidate into its `_lyrics`.
void fetch(Candidata& c);
// The artist, lyrics-language and lyrics-avoid laws on the top of the ranking (references exempt,
// lyrics fetched for all); the same records, in order.
Pool _enrich(const Pool& pool, const Json& brief, std::vector<std::string>& warnings,
             const jorvalin::FuenteModelo& modelo = {});

// Near-misses enriched in batches of ten, best first, until `n_slots` survived; at most
// `n_slots` links, unmarked first, the others with `law_warning`.
Json _rescue(const Pool& near, const Json& brief, const Json& taste, const std::optional<jorvalin::Matriz>& tvec,
             int n_slots, std::vector<std::string>& warnings, const jorvalin::FuenteModelo& modelo = {});

// Where --more goes on: the next page, the ids shown so far and the last pool size, or a first
// page when the previous page is missing, unreadable or made for another brief.
struct EstadoMas {
  int page = 0;
  std::set<std::string> exclude;
  long long prev_raw = 0;
};
EstadoMas _more_state(const std::filesystem::path& out_path, const Json& brief);

// One page of links written as music_links.json in `data_dir`, and returned. Throws the catalogue's
// `sin_conexion` (eventos::ErrorMotor), writing nothing, when the source was asked and nothing answered.
Json discover(const Json& brief, const std::filesystem::path& data_dir, dovenila::MusicSource& source, int page = 0,
              const std::set<std::string>& exclude_ids = {}, long long prev_raw = 0,
              const jorvalin::FuenteModelo& modelo = {});

// The page of `data_dir`'s brief (the next one with `more`): 0, or 1 after its error line when the
// folder holds no music_brief.json or no source answered (that line names the catalogue code).
int buscar(const std::filesystem::path& data_dir, bool more);

// `s` without the blanks around it.
std::string recortar(std::string_view s);
// The first `n` code points of `s`.
std::string primeros_caracteres(const std::string& s, std::size_t n);
// Whole number with a comma every three digits.
std::string miles(long long n);

}  // namespace gabrisol
