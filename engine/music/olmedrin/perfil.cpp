// The profile file, the event log, the votes and the command line.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "config/tablas.h"
#include "ferunda/ferunda.h"
#include "filas/tablas.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "herramientas/registro.h"
#include "jorvalin/jorvalin.h"
#include "olmedrin/interno.h"
#include "plataforma/archivos.h"

namespace olmedrin {

namespace {

// Allocated and never freed, so the channel can still be used while other static objects are being
// destroyed at exit.
herramientas::CanalRegistro& canal() {
  static auto* c = new herramientas::CanalRegistro("olmedrin");
  return *c;
}

// A message line on standard output, flushed at once.
void linea(const std::string& texto) {
  const std::string l = texto + "\n";
  std::fwrite(l.data(), 1, l.size(), stdout);
  std::fflush(stdout);
}

// The shape the rest of the code relies on: `events` is a list and `votes` an object from the
// start.
Json fresco() { return Json{{"version", VERSION}, {"events", Json::array()}, {"votes", Json::object()}}; }

// The profile grows by one event (with its embedding) per song shown: years of use fit in this.
constexpr std::uint64_t kTopePerfil = std::uint64_t{256} << 20;

// `d` can be used in either case; `ilegible` tells a writer that the bytes on disk are not what
// `d` holds and must not be replaced by it.
struct Leido {
  Json d;
  bool ilegible = false;
};

// The profile at `ruta`: a missing file is a fresh profile; any other failure, text that is not
// UTF-8 or not JSON, or a document not of this version, is an unreadable one.
Leido leer(const fs::path& ruta) {
  std::string texto;
  try {
    texto = plataforma::leer_texto(ruta, kTopePerfil);
  } catch (const std::system_error& e) {
    // Only "no such file" means a new profile. Any other error, a denied permission for instance,
    // may hide real data and so counts as unreadable.
    return {fresco(), e.code() != std::errc::no_such_file_or_directory};
  }
  Json d;
  try {
    d = herramientas::cargar(texto);
  } catch (const herramientas::ErrorJson&) {
    return {fresco(), true};
  }
  // `is_object` has to come first, because looking up a member by name needs an object. A missing
  // version or event list fails the tests on the next line.
  const auto version = d.is_object() ? herramientas::numero(d["version"]) : std::nullopt;
  if (!version || *version != VERSION || !d["events"].is_array()) return {fresco(), true};
  // A missing vote table is filled in, whereas a missing event list rejects the document.
  if (!d["votes"].is_object()) d["votes"] = Json::object();
  return {std::move(d), false};
}

void crear_carpeta(const fs::path& ruta) {
  // A bare file name has no parent, and there is then no folder to create.
  if (!ruta.parent_path().empty()) fs::create_directories(ruta.parent_path());
}

// Load, change and save under the profile's lock. An unreadable profile is left as it is.
template <class F>
void modificar(const fs::path& ruta, F&& cambio) {
  // The lock file lives in the same folder, so the folder must exist before the lock is taken.
  crear_carpeta(ruta);
  // Taken before reading and held until after the save, so two programs that change the profile at
  // once cannot lose each other's change. The lock is on a sibling file, which stays in place when
  // the profile itself is replaced.
  plataforma::Cerrojo cerrojo = plataforma::Cerrojo::tomar(ruta.string() + ".lock");
  Leido l = leer(ruta);
  // Thrown before `cambio` runs, so an unreadable file keeps its bytes. If `cambio` throws,
  // nothing is saved either.
  if (l.ilegible) throw PerfilIlegible(ruta);
  cambio(l.d);
  _save(l.d, ruta);
}

long long ahora() { return static_cast<long long>(std::time(nullptr)); }

// A data-folder file as JSON. Missing, unreadable or not JSON: std::system_error or ErrorJson,
// which the callers answer; text that is not UTF-8 is a fault of its own (std::runtime_error).
Json leer_dato(const fs::path& ruta) {
  std::string texto;
  try {
    texto = plataforma::leer_texto(ruta, plataforma::kTopeDecisiones);
  } catch (const std::system_error& e) {
    // Callers catch `std::system_error` and carry on; a plain `runtime_error` gets past those
    // handlers and reaches the user.
    if (e.code() == std::errc::illegal_byte_sequence) throw std::runtime_error(ruta.string() + " no es UTF-8");
    throw;
  }
  return herramientas::cargar(texto);
}

// A data-folder file that must be a JSON object.
Json objeto(Json v, const fs::path& ruta) {
  // Hands the value back so that a read can be wrapped in it; `record_applied` uses it for the
  // check alone.
  if (!v.is_object()) throw std::runtime_error(ruta.string() + " no es un objeto JSON");
  return v;
}

}  // namespace

std::string texto(const Json& e, std::string_view clave) {
  const Json& v = herramientas::miembro(e, clave);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Items that are not text are skipped without leaving a double space: ["salsa", 3, "baile"] gives
// "salsa baile".
std::string unir_wants(const Json& wants) {
  if (wants.is_string()) return wants.get<std::string>();
  std::string r;
  if (wants.is_array()) {
    bool primero = true;
    for (const Json& w : wants) {
      if (!w.is_string()) continue;
      if (!primero) r += ' ';
      r += w.get<std::string>();
      primero = false;
    }
  }
  return r;
}

// Used both when an event is stored and when a new song is scored, so the two vectors come from
// texts of the same form. Changing it would make stored vectors and new ones less comparable.
std::string texto_cancion(const Json& e) { return texto(e, "title") + " " + texto(e, "channel"); }

std::optional<Matriz> embeber(const std::vector<std::string>& texts) {
  const Embed& f = embed();
  // Calling an empty `std::function` throws, so an embedder set to null is answered here as "no
  // model".
  if (!f) return std::nullopt;
  return f(texts);
}

// The local multilingual sentence model by default; tests put their own vectors in its place.
Embed& embed() {
  // One object for the whole program, returned by reference: assigning to `embed()` changes the
  // embedder for every later caller until it is assigned again.
  static Embed f = [](const std::vector<std::string>& texts) -> std::optional<Matriz> {
    const auto m = jorvalin::embed(texts);
    if (!m) return std::nullopt;
    Matriz r(m->filas);
    // Copies each row out of the contiguous matrix, whose row i is `columnas` floats starting at
    // `fila(i)`.
    for (std::size_t i = 0; i < m->filas; ++i) r[i].assign(m->fila(i), m->fila(i) + m->columnas);
    return r;
  };
  return f;
}

PerfilIlegible::PerfilIlegible(const fs::path& r) : std::runtime_error("taste: perfil ilegible (" + r.string() + ")"), ruta(r) {}

fs::path _path(const fs::path& path) {
  // A path given by the caller wins; only without one is the configured path looked up.
  if (!path.empty()) return path;
  return fs::path(filas::tablas::ruta_exigida(config::TASTE()));
}

// Drops the unreadable mark, so the result suits readers only. A change has to go through
// `modificar`, or an unreadable profile would be overwritten with a fresh one.
Json _load(const fs::path& path) { return leer(_path(path)).d; }

// Takes no lock itself; `modificar` and `reset` hold it around the call. It changes the caller's
// `d` as well as the file when vectors are dropped.
void _save(Json& d, const fs::path& path) {
  const fs::path ruta = _path(path);
  // Pointers into `d["events"]`, in file order. They stay valid below because only members inside
  // an event are erased, never an event of the list.
  std::vector<Json*> con_vectores;
  if (d["events"].is_array())
    for (Json& ev : d["events"])
      if (ev.is_object() && (herramientas::verdadero(herramientas::miembro(ev, "emb")) ||
                             herramientas::verdadero(herramientas::miembro(ev, "clap_emb"))))
        con_vectores.push_back(&ev);
  const long long cap = config::TASTE().at("max_embedded").get<long long>();
  // Signed on purpose: below the cap the result is negative and the loop does not run.
  const long long sobran = static_cast<long long>(con_vectores.size()) - cap;
  // Events are appended, so the first ones are the oldest. With a cap of 3 and 5 events holding
  // vectors, the first 2 lose both kinds; the events stay in the log, but the scores no longer see
  // them.
  for (long long i = 0; i < sobran; ++i) {
    con_vectores[static_cast<std::size_t>(i)]->erase("emb");
    con_vectores[static_cast<std::size_t>(i)]->erase("clap_emb");
  }
  crear_carpeta(ruta);
  herramientas::escribir_json(ruta, d, herramientas::kFormaLinea);
}

void record_events(const std::string& kind, const Json& entries, const Json& brief, const fs::path& path) {
  // An empty list leaves without taking the lock or writing, so the file is not created for
  // nothing.
  if (!entries.is_array() || entries.empty()) return;
  const fs::path ruta = _path(path);
  // `at` throws for a kind the table does not have, before anything is embedded or saved.
  const Json weight = config::TASTE().at("event_weights").at(kind);
  Json genres = ferunda::genre_laws(brief).first;
  const std::string event_type = texto(brief, "event_type");
  const std::string language = texto(brief, "language");
  const std::string wants = unir_wants(herramientas::miembro(brief, "wants"));
  std::vector<std::string> texts;
  for (const Json& e : entries) texts.push_back(texto_cancion(e));
  const std::optional<Matriz> embs = embeber(texts);  // before the lock: it may take long
  // All entries go in under one lock and one save, so a reader finds either none of them or the
  // whole group.
  modificar(ruta, [&](Json& d) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Json& e = entries[i];
      Json ev{{"kind", kind},         {"weight", weight},     {"id", texto(e, "id")},
              {"title", texto(e, "title")}, {"channel", texto(e, "channel")}, {"event_type", event_type},
              {"language", language}, {"genres", genres},     {"wants", wants},
              {"ts", ahora()}};
      // Measurements are copied only when the entry has them; a missing one is left out and not
      // stored as null.
      for (const char* k : {"bpm", "tempo_stability", "clap_emb"}) {
        const Json& v = herramientas::miembro(e, k);
        if (!v.is_null()) ev[k] = v;
      }
      // Without a model, or past the last row it gave, the event is logged with no vector. It
      // still counts as a taste event but takes no part in the text scores.
      if (embs && i < embs->size()) {
        Json fila = Json::array();
        // Five decimals shorten the text of each number: 0.123456789 is stored as 0.12346.
        for (float x : (*embs)[i]) fila.push_back(herramientas::redondear(static_cast<double>(x), 5));
        ev["emb"] = std::move(fila);
      }
      d["events"].push_back(std::move(ev));
    }
  });
}

namespace {
void registrar_o_avisar(const std::string& kind, const Json& entries, const Json& brief, const fs::path& path) {
  try {
    record_events(kind, entries, brief, path);
  } catch (const PerfilIlegible& e) {
    canal().aviso(std::string(e.what()) + ": no se registra " + kind);
  }
}
}  // namespace

void record_shown(const Json& links, const Json& brief, const fs::path& path) { registrar_o_avisar("shown", links, brief, path); }
void record_analyzed(const Json& cands, const Json& brief, const fs::path& path) {
  registrar_o_avisar("analyzed", cands, brief, path);
}

// Logs the songs of the final selection as "applied" events. The selection holds ids only, so each
// is looked up among the candidates to get its title, channel and measurements.
void record_applied(const fs::path& data_dir, const fs::path& path) {
  Json brief, sel, cands;
  // All three files are needed. If one is missing or is not JSON, a message is printed and nothing
  // is logged.
  try {
    brief = leer_dato(data_dir / "music_brief.json");
    sel = leer_dato(data_dir / "music_selection.json");
    cands = leer_dato(data_dir / "music_candidates.json");
  } catch (const std::system_error& e) {
    linea(std::string("taste: no se pudo registrar applied (") + e.what() + ")");
    return;
  } catch (const herramientas::ErrorJson& e) {
    linea(std::string("taste: no se pudo registrar applied (") + e.what() + ")");
    return;
  }
  // These checks stand outside the `try`: JSON of the wrong shape is thrown to the caller and not
  // just reported as a message.
  objeto(brief, data_dir / "music_brief.json");
  objeto(sel, data_dir / "music_selection.json");
  objeto(cands, data_dir / "music_candidates.json");
  std::map<std::string, const Json*> por_id;
  const Json& lista = herramientas::miembro(cands, "candidates");
  if (lista.is_array())
    for (const Json& c : lista) {
      if (!c.is_object()) throw std::runtime_error("music_candidates.json: una candidata no es un objeto");
      const Json& id = herramientas::miembro(c, "id");
      if (!id.is_string()) throw std::runtime_error("music_candidates.json: una candidata sin id");
      // Points into `cands`, which must stay alive and unchanged until the chosen songs are copied
      // below. Of two candidates with one id the later is kept.
      por_id[id.get<std::string>()] = &c;
    }
  std::vector<std::string> ids;
  const Json& approved = herramientas::miembro(sel, "approved");
  // A non-empty `approved` list decides alone. Otherwise every text value of the selection is
  // tried as an id: {"entrada": "id5", "total": 2} gives "id5".
  if (approved.is_array() && !approved.empty()) {
    for (const Json& a : approved)
      if (a.is_string()) ids.push_back(a.get<std::string>());
  } else {
    for (const auto& [k, v] : sel.items())
      if (v.is_string()) ids.push_back(v.get<std::string>());
  }
  Json chosen = Json::array();
  // Follows the order of the selection. A text that is no candidate's id is dropped here, which
  // makes it harmless to have collected other text values above.
  for (const std::string& id : ids)
    if (auto it = por_id.find(id); it != por_id.end()) chosen.push_back(*it->second);
  record_events("applied", chosen, brief, path);
}

// Removes the song's vote and its "liked" events; shown, analysed and applied events of the same
// song remain, since they do not record a vote.
void _purge_vote(Json& d, const std::string& song_id) {
  Json quedan = Json::array();
  // The kept events are moved into a new list, and the test on each one is finished before it is
  // moved from.
  for (Json& ev : d["events"])
    if (!(ev.is_object() && texto(ev, "kind") == "liked" && herramientas::miembro(ev, "id") == song_id))
      quedan.push_back(std::move(ev));
  d["events"] = std::move(quedan);
  if (d["votes"].is_object()) d["votes"].erase(song_id);
}

void record_vote(const fs::path& data_dir, const std::string& song_id, const std::string& vote, const fs::path& path) {
  // The brief is optional: without one the vote is still stored, only with no language, genres or
  // contexts from it.
  Json brief = Json::object();
  try {
    brief = objeto(leer_dato(data_dir / "music_brief.json"), data_dir / "music_brief.json");
  } catch (const std::system_error&) {
  } catch (const herramientas::ErrorJson&) {
  }
  std::optional<Json> entry;
  // Candidates are searched first, so a song found in both files is recorded with its candidate
  // entry. A file that is missing or not JSON is passed over.
  for (const auto& [archivo, clave] : {std::pair{"music_candidates.json", "candidates"}, std::pair{"music_links.json", "links"}}) {
    Json doc;
    try {
      doc = objeto(leer_dato(data_dir / archivo), data_dir / archivo);
    } catch (const std::system_error&) {
      continue;
    } catch (const herramientas::ErrorJson&) {
      continue;
    }
    const Json& lista = herramientas::miembro(doc, clave);
    if (!lista.is_array()) continue;
    for (const Json& e : lista) {
      if (!e.is_object()) throw std::runtime_error(std::string(archivo) + ": una entrada no es un objeto");
      if (herramientas::miembro(e, "id") == song_id) {
        // A copy, because `doc` is gone when this turn of the loop ends.
        entry = e;
        break;
      }
    }
    if (entry) break;
  }
  if (!entry) {
    linea("taste: id " + song_id + " no está en links/candidatas");
    return;
  }
  const Json genres = ferunda::genre_laws(brief).first;
  const std::set<std::string> contexts = infer_contexts(herramientas::miembro(brief, "wants"));
  modificar(_path(path), [&](Json& d) {
    // Purging first makes a second vote replace the first: going from liked to disliked also
    // removes the "liked" event. A `vote` that is neither word therefore just clears the song's
    // vote.
    _purge_vote(d, song_id);
    if (vote == "liked" || vote == "disliked")
      d["votes"][song_id] = Json{{"vote", vote},
                                 {"title", texto(*entry, "title")},
                                 {"channel", texto(*entry, "channel")},
                                 {"language", texto(brief, "language")},
                                 {"genres", genres},
                                 {"contexts", Json(contexts)},
                                 {"ts", ahora()}};
  });
  // Must wait until `modificar` has returned, since `record_events` takes the same lock itself. A
  // like is thus two saves, the vote first and then the event that later scores compare against.
  if (vote == "liked") record_events("liked", Json::array({*entry}), brief, path);
}

void forget(const std::string& song_id, const fs::path& path) {
  // An id without a vote is no error: the purge finds nothing and the profile is saved again with
  // the same votes.
  modificar(_path(path), [&](Json& d) { _purge_vote(d, song_id); });
}

void reset(const fs::path& path) {
  const fs::path ruta = _path(path);
  crear_carpeta(ruta);
  // The lock is taken here and not through `modificar`, which refuses the unreadable profile this
  // function exists to replace.
  plataforma::Cerrojo cerrojo = plataforma::Cerrojo::tomar(ruta.string() + ".lock");
  if (leer(ruta).ilegible) {
    // The old bytes are set aside before the save below replaces the file; in the other order they
    // would be lost.
    const fs::path copia = herramientas::guardar_ilegible(ruta);
    canal().aviso("taste: perfil ilegible (" + ruta.string() + ") guardado como " + copia.string());
  }
  Json d = fresco();
  _save(d, ruta);
}

// An unreadable profile reads as empty, so it yields no banned ids and no error.
std::set<std::string> blacklist_ids(const fs::path& path) {
  std::set<std::string> r;
  const Json d = _load(path);
  for (const auto& [id, v] : herramientas::miembro(d, "votes").items())
    if (texto(v, "vote") == "disliked") r.insert(id);
  return r;
}

// Counts likes, not votes: with 5 "liked" events, 2 of them for this event type, the answer is 2;
// with none of that type it falls back to all 5. It is 0 only when nothing has been liked.
long long taste_confidence(const std::string& event_type, const fs::path& path) {
  const Json d = _load(path);
  long long todos = 0, mismos = 0;
  for (const Json& ev : herramientas::miembro(d, "events")) {
    if (texto(ev, "kind") != "liked") continue;
    ++todos;
    if (herramientas::miembro(ev, "event_type") == event_type) ++mismos;
  }
  return mismos ? mismos : todos;
}

}  // namespace olmedrin
