// The knowledge document, its file and the artist and lyrics lookups that fill it.
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "ajustes_base/ajustes.h"
#include "config/config.h"
#include "ferunda/ferunda.h"
#include "herramientas/archivos.h"
#include "idiomas/texto.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"

namespace ferunda {

namespace fs = std::filesystem;

namespace {

// Keeps a JSON document with a map of artists and a map of lyrics, and fills it from MusicBrainz
// and LRCLIB. A lookup reads its map first; on a miss it sends the request through that service's
// Ritmo, which spaces and serialises them, then parses the reply, stores it and counts the change.
// Failed requests are not stored, so a later run can ask again. Every twentieth change writes the
// file; fewer stay in memory until flush_cache is called. _cache_lock guards the document and is
// not held during a request.
constexpr int kEscribirCada = 20;
constexpr double kLimiteMusicBrainz = 10.0;
// Seconds between two requests to the lyrics service.
constexpr double kRitmoLrclib = 1.0;
// Failures of a service in a row after which it is not asked again in the run, the first pause a
// busy reply without Retry-After imposes and the longest one.
constexpr int kFallosSeguidos = 3;
constexpr double kPausaOcupado = 2.0;
constexpr double kPausaMax = 60.0;

// The document of a cache file; an empty object when it is missing or unreadable, not UTF-8,
// not JSON or not an object.
Json leer_documento(const fs::path& ruta) {
  try {
    Json d = herramientas::cargar(plataforma::leer_texto(ruta));
    if (d.is_object()) return d;
  } catch (const std::exception&) {
    // Called before falling back to an empty object, so that an interruption is not taken for an
    // unreadable file.
    plataforma::relanzar_interrupcion();
  }
  return Json::object();
}

// A service base from its setting, without a trailing "/"; empty when unset.
std::string base(const char* ajuste) {
  std::string b = config::texto(ajuste).value_or("");
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

// Only differences between readings matter, and a steady clock does not jump when the system time
// is changed.
double reloj_estable() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first `n` code points of a UTF-8 text.
std::string primeros(const std::string& s, int32_t n) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  if (u.countChar32() <= n) return s;
  std::string r;
  // ICU indexes by UTF-16 unit, so moveIndex32 turns n code points into a unit index that cannot
  // split a surrogate pair.
  u.tempSubString(0, u.moveIndex32(0, n)).toUTF8String(r);
  return r;
}

const Json& knowledge(const char* clave) { return config::KNOWLEDGE()[clave]; }

}  // namespace

// Size and modification time, or nullopt if either cannot be read. Two nullopts compare equal, so
// a file missing at load and still missing at flush counts as unchanged.
Conocimiento::Firma Conocimiento::firma(const fs::path& ruta) {
  std::error_code ec, ec2;
  const auto tam = fs::file_size(ruta, ec);
  const auto hora = fs::last_write_time(ruta, ec2);
  if (ec || ec2) return std::nullopt;
  return std::make_pair(tam, hora);
}

// Adds to ours what only theirs has. Top-level keys we lack are copied whole; within artists and
// lyrics the union goes entry by entry. If ours has a and b and theirs has b and c, the result is
// a, our b, and c.
void Conocimiento::unir(Json& nuestro, const Json& suyo) {
  for (auto it = suyo.begin(); it != suyo.end(); ++it) {
    if (!nuestro.contains(it.key())) {
      nuestro[it.key()] = it.value();
      continue;
    }
    Json& mapa = nuestro[it.key()];
    if ((it.key() != "artists" && it.key() != "lyrics") || !mapa.is_object() || !it.value().is_object()) continue;
    // The set tells which keys are already ours without searching the map for each of theirs.
    std::unordered_set<std::string> claves;
    for (auto m = mapa.begin(); m != mapa.end(); ++m) claves.insert(m.key());
    for (auto m = it.value().begin(); m != it.value().end(); ++m)
      if (claves.insert(m.key()).second) mapa.emplace(m.key(), Json(m.value()));
  }
}

namespace {

// Each missing function is filled on its own, so a caller may replace just the clock or just the
// sleep. Applying it twice changes nothing.
Reloj con_defectos(Reloj r) {
  if (!r.ahora) r.ahora = reloj_estable;
  if (!r.dormir) r.dormir = plataforma::dormir;
  return r;
}

}  // namespace

Ritmo::Ritmo(double intervalo, Reloj reloj)
    : intervalo_(intervalo), reloj_(con_defectos(std::move(reloj))), espera_(kPausaOcupado) {}

// Runs one request at a time: the lock is held through the wait and the request, so other threads
// queue here. Returns nullopt without asking once three web errors have come in a row; errors of
// the request itself are passed on to the caller.
std::optional<Json> Ritmo::pedir(const std::function<Json()>& peticion) {
  std::lock_guard turno(turno_);
  if (fallos_ >= kFallosSeguidos) return std::nullopt;
  const double ahora = reloj_.ahora();
  // The longer of two waits. With an interval of 1 s, a request that ended 0.3 s ago and no busy
  // pause, it sleeps 0.7 s; a busy pause with 4 s left makes it 4 s.
  const double espera = std::max(intervalo_ - (ahora - fin_), no_antes_ - ahora);
  if (espera > 0) reloj_.dormir(espera);
  try {
    Json r = peticion();
    fin_ = reloj_.ahora();
    fallos_ = 0;
    espera_ = kPausaOcupado;
    return r;
  } catch (const ErrorWeb& e) {
    fin_ = reloj_.ahora();
    // Any web error counts towards the three, but only the two busy statuses also impose a pause.
    ++fallos_;
    if (e.estado == 429 || e.estado == 503) {
      // Busy: its own Retry-After, else a wait that doubles with each busy reply.
      no_antes_ = fin_ + std::min(e.reintentar_s.value_or(espera_), kPausaMax);
      // Without Retry-After the first busy reply costs 2 s and the second 4 s; a third failure in
      // a row closes the service. A success resets both the count and the wait.
      espera_ = std::min(espera_ * 2, kPausaMax);
    }
    throw;
  } catch (...) {
    // Other exceptions still mark the end of the request for the spacing, but neither add to the
    // failure count nor reset it.
    fin_ = reloj_.ahora();
    throw;
  }
}

// Reads nothing from disk yet. Both Ritmo members copy settings from reloj_, which must be
// declared before them, as members are initialised in declaration order.
Conocimiento::Conocimiento(fs::path ruta, Reloj reloj)
    : ruta_(std::move(ruta)),
      reloj_(con_defectos(std::move(reloj))),
      mb_(knowledge("mb_rate_s").get<double>(), reloj_),
      lrclib_(kRitmoLrclib, reloj_) {}

Json& Conocimiento::_load() {
  std::lock_guard l(_cache_lock);
  if (!_cache) {
    // Taken before reading: if another process writes in between, the signature is the older one
    // and the next flush sees a difference and merges. The other order would hide that write.
    firma_ = firma(ruta_);
    _cache = leer_documento(ruta_);
    if (!_cache->contains("artists")) (*_cache)["artists"] = Json::object();
    if (!_cache->contains("lyrics")) (*_cache)["lyrics"] = Json::object();
  }
  return *_cache;
}

// Returns a copy made under the lock. A stored null comes back as a JSON null, distinct from
// nullopt, which means the key is absent.
std::optional<Json> Conocimiento::leer(const char* mapa, const std::string& clave) {
  // _load takes _cache_lock itself, so it runs before the lock is taken here.
  _load();
  std::lock_guard l(_cache_lock);
  const Json& m = herramientas::miembro(*_cache, mapa);
  if (!m.is_object()) return std::nullopt;
  auto it = m.find(clave);
  if (it == m.end()) return std::nullopt;
  return *it;
}

void Conocimiento::guardar(const char* mapa, const std::string& clave, Json valor) {
  _load();
  std::lock_guard l(_cache_lock);
  Json& m = (*_cache)[mapa];
  // A file may hold something other than an object under this name; it is replaced so that the
  // entry can be stored.
  if (!m.is_object()) m = Json::object();
  m[clave] = std::move(valor);
}

// Call it after guardar, not before: a flush in another thread resets the count, and an entry
// stored first is either already written by that flush or counted after it.
void Conocimiento::_save() {
  if (++_dirty >= kEscribirCada) flush_cache();
}

void Conocimiento::flush_cache() {
  std::lock_guard l(_cache_lock);
  if (_dirty.load() == 0 || !_cache) return;
  fs::create_directories(ruta_.parent_path());
  // Other engines may have written since this one read: their entries join ours (ours win).
  plataforma::Cerrojo cerrojo = plataforma::Cerrojo::tomar(ruta_.string() + ".lock");
  // Compared while holding the lock file, so no process using the same lock can write between this
  // check and our own write.
  if (firma(ruta_) != firma_) unir(*_cache, leer_documento(ruta_));
  herramientas::escribir_json(ruta_, *_cache, herramientas::kFormaUtf8);
  // Records our own write, so that the next flush does not take it for someone else's and merge
  // again.
  firma_ = firma(ruta_);
  // Reset only after the write. If writing throws, the count stays, and once it is at 20 or more
  // each further _save tries again.
  _dirty = 0;
}

// Accepts an entry stored as a bare value: "female" becomes a record with that gender and no tags.
Json _norm_info(const Json& v) {
  if (v.is_object()) return v;
  return Json{{"gender", v}, {"tags", Json::array()}};
}

namespace {

bool util(const Json& record) {
  const Json& g = herramientas::miembro(record, "gender");
  const Json& t = herramientas::miembro(record, "tags");
  return herramientas::verdadero(g) || herramientas::verdadero(t);
}

// The artist record of one MusicBrainz reply; std::invalid_argument for another shape.
Json record_de(const Json& respuesta) {
  if (!respuesta.is_object()) throw std::invalid_argument("respuesta que no es un objeto");
  const Json& lista = herramientas::miembro(respuesta, "artists");
  Json best = Json::object();
  if (lista.is_array() && !lista.empty()) {
    best = lista[0];
  } else if (!lista.is_null() && !lista.is_array()) {
    throw std::invalid_argument("artists no es una lista");
  }
  if (!best.is_object()) throw std::invalid_argument("artista que no es un objeto");
  // A missing score, or no artist at all, reads as 0.
  const double score = herramientas::numero(herramientas::miembro(best, "score")).value_or(0.0);
  const bool accepted = score >= knowledge("accept_score").get<double>();
  Json gender = nullptr;
  Json tags = Json::array();
  if (accepted) {
    const Json& g = herramientas::miembro(best, "gender");
    // Any other value is left as null.
    if (g == "male" || g == "female") gender = g;
    const Json& ts = herramientas::miembro(best, "tags");
    if (!ts.is_null() && !ts.is_array()) throw std::invalid_argument("tags no es una lista");
    if (ts.is_array())
      for (const auto& t : ts) {
        // One malformed tag rejects the whole reply, which the caller then treats as a failed
        // request and does not store.
        if (!t.is_object()) throw std::invalid_argument("etiqueta que no es un objeto");
        const Json& n = herramientas::miembro(t, "name");
        if (!n.is_null() && !n.is_string()) throw std::invalid_argument("nombre de etiqueta que no es texto");
        if (n.is_string() && !n.get<std::string>().empty()) tags.push_back(idiomas::minusculas(n.get<std::string>()));
      }
  }
  return Json{{"gender", gender}, {"tags", tags}};
}

// The lyrics of one LRCLIB reply, or none; std::invalid_argument for another shape.
std::optional<std::string> letra_de(const Json& respuesta, const std::string& artist) {
  if (!respuesta.is_array() || respuesta.empty()) return std::nullopt;
  const Json& primero = respuesta[0];
  if (!primero.is_object()) throw std::invalid_argument("resultado que no es un objeto");
  auto texto = [&](const char* clave) {
    const Json& v = herramientas::miembro(primero, clave);
    if (!v.is_null() && !v.is_string()) throw std::invalid_argument(std::string(clave) + " no es texto");
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  const std::string got = norm_text(texto("artistName"));
  const std::string want = norm_text(artist);
  // Either name may contain the other, so "banda sol" matches "la banda sol". The empty name is
  // excluded first because it would be found in any text.
  if (got.empty() || (got.find(want) == std::string::npos && want.find(got) == std::string::npos)) return std::nullopt;
  // Trimmed before cutting, so leading blanks do not use up the character limit.
  std::string letra = primeros(idiomas::recortar(texto("plainLyrics")), knowledge("lyrics_max_chars").get<int32_t>());
  if (letra.empty()) return std::nullopt;
  return letra;
}

}  // namespace

// Tries the entry's names in order and returns the first record with a gender or tags. nullopt
// means that the answer could not be obtained; the empty record at the end means that the names
// were looked up and gave nothing.
std::optional<Json> Conocimiento::artist_info(const Json& entry, const Fetch& fetch) {
  // When fetch is empty, the const reference keeps the temporary default alive until the method
  // returns.
  const Fetch& pedir = fetch ? fetch : Fetch(_http_json);
  _load();
  for (const std::string& nombre : parse_artist_track(entry).first) {
    const std::string key = idiomas::minusculas(nombre);
    if (auto guardado = leer("artists", key)) {
      Json record = _norm_info(*guardado);
      if (util(record)) return record;
      continue;
    }
    const std::string servicio = base("RUVO_MUSICBRAINZ");
    if (servicio.empty()) return std::nullopt;  // no service: a failed request
    {
      // Asked and failed in this run: the same failure again.
      std::lock_guard l(_cache_lock);
      if (fallidos_mb_.count(key)) return std::nullopt;
    }
    std::string safe;
    // A quote inside the name would close the quoted phrase of the query early.
    for (char c : nombre)
      if (c != '"') safe += c;
    const std::string query = "artist:\"" + safe + "\" OR alias:\"" + safe + "\"";
    const std::string url = servicio + "/ws/2/artist/?query=" + plataforma::por_ciento(query) + "&fmt=json&limit=1";
    Json record;
    try {
      const auto respuesta = mb_.pedir([&] { return pedir(url, kLimiteMusicBrainz); });
      if (!respuesta) return std::nullopt;  // a service that keeps failing: not asked
      // Parsed outside pedir, so a reply of the wrong shape fails this name without counting
      // against the service.
      record = record_de(*respuesta);
    } catch (...) {
      plataforma::relanzar_interrupcion();
      std::lock_guard l(_cache_lock);
      fallidos_mb_.insert(key);
      return std::nullopt;
    }
    // Stored even when it has no gender or tags, so that this name is not asked again; the loop
    // then goes on to the next one.
    guardar("artists", key, record);
    _save();
    if (util(record)) return record;
  }
  return Json{{"gender", nullptr}, {"tags", Json::array()}};
}

// Returns nullopt both for a failed lookup and for an artist whose gender is unknown.
std::optional<std::string> Conocimiento::artist_gender(const Json& entry, const Fetch& fetch) {
  const auto info = artist_info(entry, fetch);
  if (!info) return std::nullopt;
  const Json& g = herramientas::miembro(*info, "gender");
  if (!g.is_string()) return std::nullopt;
  return g.get<std::string>();
}

std::optional<std::string> Conocimiento::get_lyrics(const std::optional<std::string>& artist,
                                                    const std::optional<std::string>& track, const Fetch& fetch) {
  if (!artist || artist->empty() || !track || track->empty()) return std::nullopt;
  const Fetch& pedir = fetch ? fetch : Fetch(_http_json);
  const std::string key = idiomas::minusculas(*artist + "|" + *track);
  if (auto guardado = leer("lyrics", key)) {
    if (guardado->is_string()) return guardado->get<std::string>();
    // A stored null records that the song has no lyrics, so the service is not asked.
    return std::nullopt;
  }
  const std::string servicio = base("RUVO_LRCLIB");
  if (servicio.empty()) return std::nullopt;
  const std::string url = servicio + "/api/search?artist_name=" + plataforma::por_ciento(*artist) +
                          "&track_name=" + plataforma::por_ciento(*track);
  std::optional<std::string> result;
  try {
    const auto respuesta = lrclib_.pedir([&] { return pedir(url, knowledge("lyrics_timeout_s").get<double>()); });
    if (!respuesta) return std::nullopt;  // a service that keeps failing: not asked
    result = letra_de(*respuesta, *artist);
  } catch (...) {
    plataforma::relanzar_interrupcion();
    // Unlike artists, a failed song is not remembered: it can be asked again in this run until the
    // service is closed.
    return std::nullopt;
  }
  // Finding no lyrics is an answer too and is kept as null.
  guardar("lyrics", key, result ? Json(*result) : Json(nullptr));
  _save();
  return result;
}

Conocimiento& conocimiento() {
  // Built on the first call, safely even from several threads, so the cache path is read from the
  // configuration just once.
  static Conocimiento c(knowledge("cache_path").get<std::string>());
  return c;
}

std::optional<Json> artist_info(const Json& entry, const Fetch& fetch) { return conocimiento().artist_info(entry, fetch); }
std::optional<std::string> artist_gender(const Json& entry, const Fetch& fetch) {
  return conocimiento().artist_gender(entry, fetch);
}
std::optional<std::string> get_lyrics(const std::optional<std::string>& artist, const std::optional<std::string>& track,
                                      const Fetch& fetch) {
  return conocimiento().get_lyrics(artist, track, fetch);
}
void flush_cache() { conocimiento().flush_cache(); }

}  // namespace ferunda
