// Song knowledge of the music branch: artists' voice gender and genre tags (MusicBrainz) and
// songs' plain lyrics (LRCLIB), cached for every project in `caldovia/ferunda.json` of the data
// folder; the artist and track read out of a video's title and channel; the one web client of
// the module; and the voice and genre laws of a music brief with the shared text normaliser.
//
// The cache file is written compactly (", " and ": ", UTF-8 as is) by the atomic writer under
// the sibling lock `ferunda.json.lock`, merging what other processes wrote since; a file that is
// missing, not UTF-8, not JSON or not an object reads as an empty document. Service bases are
// settings with no default (RUVO_MUSICBRAINZ, RUVO_LRCLIB): without one, every lookup of that
// service is a failed request (none, nothing stored) and no connection is made.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace ferunda {

using herramientas::Json;

// A GET of `url` with a time limit in seconds, answering the parsed JSON reply; fails by throwing.
using Fetch = std::function<Json(const std::string& url, double timeout)>;

// A failed web request: connection, TLS, time limit, status outside 200-299, body not UTF-8 or
// not JSON.
class ErrorWeb : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A reply outside 200-299: its status and the seconds of its Retry-After, when it has one.
  ErrorWeb(const std::string& texto, long estado, std::optional<double> reintentar_s)
      : std::runtime_error(texto), estado(estado), reintentar_s(reintentar_s) {}
  long estado = 0;
  std::optional<double> reintentar_s;
};

// "caldovia/0.1 (<RUVO_CONTACTO>)", or "caldovia/0.1" without a contact.
std::string UA();

// GET over libcurl: `timeout` bounds the connection and each wait for data (below one byte a
// second for that long); redirects followed (5 at most); TLS verified against
// $QUELMORA_BASE/certificados/cacert.pem when the runtime has it, else the system store.
// A pause or cancel request stops the transfer and throws plataforma::Interrupcion.
Json _http_json(const std::string& url, double timeout);

// The pacing clock: seconds of a steady clock, and the sleep (both replaceable in tests).
struct Reloj {
  std::function<double()> ahora;
  std::function<void(double)> dormir;
};

// The pacing of one web service in this process: one request at a time, each starting at least
// `intervalo` seconds after the previous one ended; after a busy reply (429 or 503) none before
// its Retry-After, else before a wait that doubles from 2 s with each busy reply (60 s at most);
// after three failed requests in a row, none again.
class Ritmo {
 public:
  Ritmo(double intervalo, Reloj reloj);
  // The reply of `peticion` run in the service's turn, its ErrorWeb counted and passed on; none,
  // without asking, when the service is no longer asked.
  std::optional<Json> pedir(const std::function<Json()>& peticion);

 private:
  double intervalo_;
  Reloj reloj_;
  std::mutex turno_;  // held through the wait and the request
  double fin_ = -std::numeric_limits<double>::infinity();       // when the last request ended
  double no_antes_ = -std::numeric_limits<double>::infinity();  // a busy reply's pause
  double espera_;  // the pause of the next busy reply without Retry-After
  int fallos_ = 0;
};

// The knowledge document of one cache file with its lock, change counter and the pacing of its
// two services.
// `conocimiento()` is the process's one, on KNOWLEDGE()["cache_path"].
class Conocimiento {
 public:
  explicit Conocimiento(std::filesystem::path ruta, Reloj reloj = {});
  Conocimiento(const Conocimiento&) = delete;
  Conocimiento& operator=(const Conocimiento&) = delete;

  // The live document (read from the file at the first call), with `artists` and `lyrics`.
  Json& _load();
  // Counts one store; writes the file at the 20th pending one. Never call it holding the lock.
  void _save();
  // Writes the file when something was stored since the last write.
  void flush_cache();
  // One member of `artists` or `lyrics` (a copy), under the lock; none when absent.
  std::optional<Json> leer(const char* mapa, const std::string& clave);
  // Stores one member under the lock (the caller then calls _save()).
  void guardar(const char* mapa, const std::string& clave, Json valor);
  int pendientes() const noexcept { return _dirty.load(); }

  // Gender and tags of the first candidate artist with a usable record; none when a request
  // failed or its reply had another shape (nothing stored for that name). A name whose request
  // failed is not asked again by this object (one run). MusicBrainz is paced by a Ritmo of
  // `mb_rate_s`, LRCLIB by one of a second.
  std::optional<Json> artist_info(const Json& entry, const Fetch& fetch = {});
  std::optional<std::string> artist_gender(const Json& entry, const Fetch& fetch = {});
  // Plain lyrics (at most lyrics_max_chars code points) or none.
  std::optional<std::string> get_lyrics(const std::optional<std::string>& artist,
                                        const std::optional<std::string>& track, const Fetch& fetch = {});

 private:
  std::filesystem::path ruta_;
  Reloj reloj_;
  std::optional<Json> _cache;
  std::mutex _cache_lock;  // not recursive
  std::atomic<int> _dirty{0};
  Ritmo mb_, lrclib_;
  // Artist names whose request failed in this run, under `_cache_lock`.
  std::unordered_set<std::string> fallidos_mb_;
  // Size and time of the file as this process last read or wrote it: when it still has them at
  // a flush, no other process wrote in between and nothing needs merging.
  using Firma = std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>>;
  Firma firma_;
  static Firma firma(const std::filesystem::path& ruta);
  // Adds to `nuestro` what `suyo` has and it lacks (whole members, and entries of the two maps).
  static void unir(Json& nuestro, const Json& suyo);
};

Conocimiento& conocimiento();

// The record {gender, tags} of a stored artist value (an older bare value becomes the gender).
Json _norm_info(const Json& v);

// Artist candidates (no empty name, no repeat once lower-cased) and the track of a metadata entry.
std::pair<std::vector<std::string>, std::optional<std::string>> parse_artist_track(const Json& entry);

// The lookups of the process's document.
std::optional<Json> artist_info(const Json& entry, const Fetch& fetch = {});
std::optional<std::string> artist_gender(const Json& entry, const Fetch& fetch = {});
std::optional<std::string> get_lyrics(const std::optional<std::string>& artist,
                                      const std::optional<std::string>& track, const Fetch& fetch = {});
void flush_cache();

// Lower case (full mapping), compatibility decomposition, combining marks dropped.
std::string norm_text(std::optional<std::string_view> s);
// Whether lexicon `term` stands in `texto` as one run with no word character on either side.
bool palabra_entera(std::string_view texto, std::string_view term);

// Brief fields: `wants` and `avoid` lists (missing or null: empty; a lone string: one entry) and
// `event_type` text (missing or null: ""); any other shape throws std::invalid_argument.
std::pair<std::set<std::string>, std::vector<std::string>> vocal_gender_laws(const Json& brief);
std::pair<std::vector<std::string>, std::vector<std::string>> genre_laws(const Json& brief);
bool has_genre_term(std::string_view text);
// "drop", "ok" or none for an artist's tags under the brief's genre lists.
std::optional<std::string> genre_from_tags(const std::vector<std::string>& tags,
                                           const std::vector<std::string>& want_genres,
                                           const std::vector<std::string>& avoid_genres);

}  // namespace ferunda
