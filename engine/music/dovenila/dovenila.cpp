/*
 * Runs yt-dlp as a child process to search a music site, list a song's mix and fetch songs,
 * leaving each finished one as its id plus ".m4a" in the output directory. Searches and mixes go
 * through buscar() and extraer_plano() to ytdlp(); songs go through asegurar(), which downloads
 * the raw file and then has it normalized. Searches and downloads keep separate counts, and once
 * either reports a hung yt-dlp, later runs of that kind fail without starting a process. Work is
 * spread over threads in search_metadata and download_entries, while TurnoId keeps two threads off
 * the same song.
 */
#include "dovenila/dovenila.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "filas/candidatas.h"
#include "herramientas/herramientas.h"
#include "herramientas/registro.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/repartir.h"
#include "plataforma/subproceso.h"
#include "plataforma/texto.h"
#include "yarmelo/yarmelo.h"

namespace dovenila {

namespace fs = std::filesystem;
using yarmelo::numero_de;
using yarmelo::texto_de;

namespace {

constexpr int kHilosBusqueda = 8;
constexpr int kHilosDescarga = 4;
constexpr const char* kNoSeEspera = "yt-dlp ya no respondió en esta búsqueda: no se vuelve a esperar";
constexpr const char* kNoSeEsperaDescarga = "yt-dlp no terminó una descarga de esta corrida: no se vuelve a esperar";

// Allocated on first use and never freed, so the channel can still be written to while other
// static objects are being destroyed.
herramientas::CanalRegistro& canal() {
  static auto* c = new herramientas::CanalRegistro("dovenila");
  return *c;
}
void aviso(const std::string& linea) { canal().aviso(linea); }


// Trailing slashes go so that callers can append "/watch". A setting made only of slashes ends up
// empty and throws just as a missing one does.
std::string sitio() {
  std::string s = config::texto("RUVO_MUSICA_SITIO").value_or("");
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty()) throw ExtractorNoDisponible("el sitio de música no está configurado (RUVO_MUSICA_SITIO)");
  return s;
}

std::string pagina(const std::string& id) { return sitio() + "/watch?v=" + id; }

// Zero, negative, NaN and infinite settings all fall back to 120 s. This is the limit of a search;
// _download allows ten times as much, 1200 s with the fallback.
double limite_ytdlp() {
  const double s = *config::numero("RUVO_YTDLP_LIMITE_S");
  return s > 0 && std::isfinite(s) ? s : 120.0;
}

// What one yt-dlp run gave: its standard output, or the error text of a failed run.
struct Corrida {
  // True only for a run that ended in time with code 0; `salida` is filled only then, and `error`
  // only otherwise.
  bool bien = false;
  bool vencido = false;  // killed at its time limit
  std::string salida;
  std::string error;
};

// Walks back from the end to the last line that is not blank, trimmed. For "a\nb\n\n" the first
// two passes find empty lines, `fin` goes 5, 4, 3, and the third returns "b". The `fin > 0` test
// also keeps `fin - 1` from wrapping around when the text starts with a newline.
std::string ultima_linea(const std::string& texto) {
  std::size_t fin = texto.size();
  while (fin > 0) {
    const std::size_t ini = texto.rfind('\n', fin - 1);
    const std::size_t desde = ini == std::string::npos ? 0 : ini + 1;
    std::string l = plataforma::recortar(std::string_view(texto).substr(desde, fin - desde));
    if (!l.empty()) return l;
    if (ini == std::string::npos) break;
    fin = ini;
  }
  return "";
}

// yt-dlp with `args` (the search text or address last, after "--"). A program that cannot
// start is the extractor that cannot load.
Corrida ytdlp(const std::vector<std::string>& args, double limite_s) {
  // Without --ignore-config a user's own yt-dlp settings could change the output format or file
  // names that the callers parse.
  std::vector<std::string> argv{config::ruta("RUVO_YTDLP").value_or("yt-dlp").string(), "--ignore-config"};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  o.capturar_error = true;
  o.limite_s = limite_s;
  plataforma::ResultadoProceso r;
  try {
    r = plataforma::ejecutar(argv, o);
  } catch (const std::system_error& e) {
    throw ExtractorNoDisponible(argv[0] + ": " + e.what());
  }
  Corrida c;
  // Looked at before the exit code, so that a killed run is reported as a timeout and can be
  // counted as hung, not as an ordinary failure.
  if (r.vencido) {
    c.vencido = true;
    c.error = "yt-dlp no terminó en " + std::to_string(static_cast<long long>(limite_s)) + " s";
  } else if (r.codigo != 0) {
    // Only the last line is kept, as yt-dlp ends its error output with the message that stopped
    // it; a silent failure is described by its exit code instead.
    c.error = ultima_linea(plataforma::utf8_con_reemplazo(r.error));
    if (c.error.empty()) c.error = "yt-dlp terminó con código " + std::to_string(r.codigo);
  } else {
    c.bien = true;
    c.salida = std::move(r.salida);
  }
  return c;
}

// The `entries` of a flat extraction, or the error text.
struct Lista {
  // Absent when the run failed; an empty array is a valid answer with no results, and buscar()
  // counts it as a success.
  std::optional<Json> entries;
  std::string error;
  bool vencido = false;
};
// -J prints the whole result as one JSON document, and --flat-playlist lists the entries without
// resolving each video. The "--" keeps an `objetivo` that begins with a dash from being read as an
// option.
Lista extraer_plano(std::vector<std::string> opciones, const std::string& objetivo) {
  opciones.insert(opciones.begin(), {"-J", "--flat-playlist", "--quiet", "--no-warnings"});
  opciones.push_back("--");
  opciones.push_back(objetivo);
  Corrida c = ytdlp(opciones, limite_ytdlp());
  if (!c.bien) return {std::nullopt, c.error, c.vencido};
  Json info;
  try {
    info = herramientas::cargar(plataforma::utf8_con_reemplazo(c.salida));
  } catch (const herramientas::ErrorJson& e) {
    return {std::nullopt, std::string("respuesta de yt-dlp que no es JSON: ") + e.what()};
  }
  const Json& entries = herramientas::miembro(info, "entries");
  // An answer with no `entries` array, such as that of a single video, becomes an empty list and
  // not an error.
  return {entries.is_array() ? entries : Json::array(), ""};
}

// The `entries` of a flat extraction of `objetivo` counted in `r`; a hung yt-dlp is not waited
// for again.
Lista buscar(Respuestas& r, const std::string& objetivo, std::vector<std::string> opciones = {"--no-playlist"}) {
  // Counted as a failure though no process is started, and with false because this call did not
  // itself run out of time.
  if (r.colgado()) {
    r.fallo(false);
    return {std::nullopt, kNoSeEspera};
  }
  Lista l = extraer_plano(std::move(opciones), objetivo);
  if (l.entries)
    ++r.si;
  else
    r.fallo(l.vencido);
  return l;
}

// The id of an entry as text; empty when it has none.
std::string id_de(const Json& e) {
  // An id that is not text is written out through volcar(), so callers can treat every id as a
  // string and need only test for an empty one.
  const Json& id = herramientas::miembro(e, "id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_null() || !herramientas::verdadero(id)) return "";
  return herramientas::volcar(id);
}

std::string no_vacio(std::string a, const std::string& b) { return a.empty() ? b : a; }

// One song id in work at a time in this process: its two files are named after it.
class TurnoId {
 public:
  // Blocks until no other holder has this id. The set is shared by the whole process, so a thread
  // that took the same id twice would wait for itself forever.
  explicit TurnoId(std::string id) : id_(std::move(id)) {
    std::unique_lock l(m());
    cv().wait(l, [&] { return !en_curso().count(id_); });
    en_curso().insert(id_);
  }
  ~TurnoId() {
    {
      std::lock_guard l(m());
      en_curso().erase(id_);
    }
    // Waiters for different ids share one condition variable; waking just one could pick a thread
    // whose id is still busy and leave the right one asleep.
    cv().notify_all();
  }
  TurnoId(const TurnoId&) = delete;
  TurnoId& operator=(const TurnoId&) = delete;

 private:
  static std::mutex& m() {
    static std::mutex x;
    return x;
  }
  static std::condition_variable& cv() {
    static std::condition_variable x;
    return x;
  }
  static std::set<std::string>& en_curso() {
    static std::set<std::string> x;
    return x;
  }
  std::string id_;
};

std::string titulo_o_id(const Json& e, const std::string& id) {
  const Json& t = herramientas::miembro(e, "title");
  return t.is_string() ? t.get<std::string>() : id;
}

// The finished song of `id` in `out`, downloading and encoding it unless it is there.
bool asegurar(YouTubeSource& fuente, const Json& e, const std::string& id, const fs::path& out, const fs::path& dest) {
  std::error_code ec;
  // Checked with the turn for `id` held, so a thread that waited for another's download finds the
  // file here and skips its own. The copy is written under a partial name and renamed at the end,
  // so a half-encoded one is not taken for finished. The link itself is tested, so a dangling
  // symlink counts as present.
  if (fs::exists(fs::symlink_status(dest, ec))) return true;
  linea("  Descargando: " + titulo_o_id(e, id));
  const auto raw = fuente._download(id, out);
  if (!raw) return false;
  return fuente._normalize(*raw, dest);
}

}  // namespace

// The lock keeps a text and its newline together when several threads report, and the flush lets
// progress show at once even when stdout is a pipe.
void linea(const std::string& texto) {
  static std::mutex m;
  std::lock_guard l(m);
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

herramientas::CanalRegistro& registro() { return canal(); }

// Accepts 1 to 64 ASCII letters, digits, '_' or '-', whatever the locale. Since '/', '.' and '&'
// do not pass, an accepted id stays a single file name part and a single address parameter.
bool id_valido(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Json MusicSource::search_and_download(const std::vector<std::string>&, const fs::path&, int, int,
                                      const std::optional<std::vector<std::string>>&, int, int) {
  throw NoImplementado();
}
Json MusicSource::search_metadata(const std::vector<std::string>&, int) { throw NoImplementado(); }
Json MusicSource::download_entries(const Json&, const fs::path&) { throw NoImplementado(); }
Json MusicSource::mix_entries(const std::string&, int) { throw NoImplementado(); }

// Uploader and channel stand in for each other, the title falls back to the id, and the address to
// the song's page. A view count is cut toward zero: 1234.9 gives 1234.
Json YouTubeSource::_shape_entry(const Json& e, const std::string& query) {
  const std::string id = id_de(e);
  const std::string uploader = texto_de(e, "uploader");
  const std::string channel = texto_de(e, "channel");
  const std::string url = texto_de(e, "url");
  return Json{
      {"id", id},
      {"title", no_vacio(texto_de(e, "title"), id)},
      {"uploader", no_vacio(uploader, channel)},
      {"channel", no_vacio(channel, uploader)},
      {"url", url.empty() ? pagina(id) : url},
      {filas::candidatas::kDuracion, numero_de(e, filas::candidatas::kDuracion)},
      {"view_count", static_cast<long long>(std::trunc(numero_de(e, "view_count")))},
      {"query", query},
  };
}

Json YouTubeSource::search_metadata(const std::vector<std::string>& queries, int per_query) {
  // Called only for its exception: a missing site ends the call here, before any search, and not
  // in a worker when an entry without an address needs pagina().
  sitio();
  linea("Buscando (metadata): " + std::to_string(queries.size()) + " queries en paralelo\u2026");
  // One slot per query: each worker writes only its own, so no lock is needed, and the joined
  // result follows the order of the queries whichever finishes first. A song found by two queries
  // appears twice.
  std::vector<Json> partes(queries.size(), Json::array());
  plataforma::repartir(queries.size(), kHilosBusqueda, [&](std::size_t i) {
    // With `per_query` 5 and the query "jazz" the target is "ytsearch5:jazz", yt-dlp's form for
    // the first five search results.
    const Lista l = buscar(*respuestas_, "ytsearch" + std::to_string(per_query) + ":" + queries[i]);
    if (!l.entries) {
      aviso("Search failed \"" + queries[i] + "\": " + l.error);
      return;
    }
    for (const Json& e : *l.entries)
      if (herramientas::verdadero(e) && !id_de(e).empty()) partes[i].push_back(_shape_entry(e, queries[i]));
  });
  Json r = Json::array();
  for (auto& p : partes)
    for (auto& e : p) r.push_back(std::move(e));
  return r;
}

// Covers mixes as well as searches, since both are counted by buscar().
bool YouTubeSource::sin_respuesta() const { return respuestas_->ninguna(); }

bool YouTubeSource::sin_descargas() const { return descargas_->ninguna(); }

Json YouTubeSource::mix_entries(const std::string& video_id, int n) {
  const std::string base = sitio();
  if (!id_valido(video_id)) {
    linea("  Mix no disponible para " + video_id + " (id no válido)");
    return Json::array();
  }
  // These options replace buscar()'s default --no-playlist, which would reduce the address to the
  // single video. One more item than wanted is requested because the mix can include the starting
  // song, dropped below: `n` 10 asks for items 1-11.
  const Lista l = buscar(*respuestas_, base + "/watch?v=" + video_id + "&list=RD" + video_id,
                         {"--playlist-items", "1-" + std::to_string(n + 1)});
  if (!l.entries) {
    linea("  Mix no disponible para " + video_id + " (" + l.error + ")");
    return Json::array();
  }
  Json r = Json::array();
  for (const Json& e : *l.entries) {
    // Still needed when the starting song was not in the list, as n + 1 usable entries may then
    // have come back.
    if (static_cast<int>(r.size()) >= n) break;
    const std::string id = herramientas::verdadero(e) ? id_de(e) : "";
    if (!id.empty() && id != video_id) r.push_back(_shape_entry(e, "mix:" + video_id));
  }
  return r;
}

std::optional<fs::path> YouTubeSource::_download(const std::string& video_id, const fs::path& out_dir) {
  // An id refused here does not touch the download counts, as yt-dlp was never asked.
  if (!id_valido(video_id)) {
    aviso("Download failed " + video_id + ": id no válido");
    return std::nullopt;
  }
  const std::string url = pagina(video_id);
  if (descargas_->colgado()) {
    descargas_->fallo(false);
    aviso("Download failed " + url + ": " + kNoSeEsperaDescarga);
    return std::nullopt;
  }
  // Prefers m4a audio and takes the best of another format when there is none. The ".raw." in the
  // name keeps the download apart from the finished "<id>.m4a". Printing at after_move gives the
  // final path once the file is in place, and unlike an earlier --print stage does not turn the
  // run into a simulation.
  std::vector<std::string> args{"--quiet", "--no-warnings", "--no-playlist", "--no-progress", "-f",
                                "bestaudio[ext=m4a]/bestaudio", "-o", (out_dir / "%(id)s.raw.%(ext)s").string(),
                                "--concurrent-fragments", "4", "--print", "after_move:filepath"};
  // yt-dlp's fix-ups run the engine's ffmpeg, wherever it was found.
  if (const auto ffmpeg = herramientas::binario("ffmpeg"))
    args.insert(args.end(), {"--ffmpeg-location", fs::absolute(fs::path(*ffmpeg)).parent_path().string()});
  args.insert(args.end(), {"--", url});
  Corrida c = ytdlp(args, 10 * limite_ytdlp());
  if (!c.bien) {
    descargas_->fallo(c.vencido);
    aviso("Download failed " + url + ": " + c.error);
    return std::nullopt;
  }
  const fs::path ruta = ultima_linea(plataforma::utf8_con_reemplazo(c.salida));
  std::error_code ec;
  // Exit code 0 alone is not enough: the printed path must be a regular file directly inside
  // `out_dir`. equivalent() compares the directories themselves, so a relative or linked spelling
  // of the same one passes, and an error counts as a mismatch.
  if (ruta.empty() || !fs::is_regular_file(ruta, ec) || !fs::equivalent(ruta.parent_path(), out_dir, ec)) {
    descargas_->fallo(false);
    aviso("Download failed " + url + ": yt-dlp no dejó el archivo en " + out_dir.string());
    return std::nullopt;
  }
  ++descargas_->si;
  return ruta;
}

// The raw download is removed only once its copy is in place; after a failed copy it stays on
// disk. Failing to remove it does not undo the success.
bool YouTubeSource::_normalize(const fs::path& raw, const fs::path& norm) {
  if (!normalize_audio(raw, norm)) return false;
  std::error_code ec;
  fs::remove(raw, ec);
  return true;
}

Json YouTubeSource::download_entries(const Json& entries, const fs::path& out_dir) {
  fs::create_directories(out_dir);
  const std::size_t n = entries.is_array() ? entries.size() : 0;
  // A slot per entry keeps the results in the order of `entries` and needs no lock; `m` guards
  // only `fallo`. An entry whose download or copy fails without an exception leaves its slot empty
  // and is missing from the result.
  std::vector<std::optional<Json>> resultados(n);
  std::mutex m;
  std::exception_ptr fallo;
  // No more threads than entries, at most four and at least one: 2 entries take 2 threads, 10 take
  // 4, and none still asks for 1.
  plataforma::repartir(n, std::min<std::size_t>(kHilosDescarga, std::max<std::size_t>(1, n)), [&](std::size_t i) {
    try {
      const Json& e = entries[i];
      const std::string id = id_de(e);
      if (id.empty()) throw std::invalid_argument("entrada sin id");
      const fs::path dest = out_dir / (id + ".m4a");
      // When the list holds the same id twice, the second waits here, finds the file, and both
      // entries come back with the same "file".
      TurnoId turno(id);
      if (!asegurar(*this, e, id, out_dir, dest)) return;
      Json copia = e;
      copia["file"] = dest.string();
      resultados[i] = std::move(copia);
    } catch (...) {
      // Has to come before the failure is stored: an interruption kept in `fallo` would let the
      // remaining entries run before it took effect.
      plataforma::relanzar_interrupcion();  // a pause or cancel stops the handing out
      // The other entries go on; the first failure ends the call once they are done.
      std::lock_guard l(m);
      if (!fallo) fallo = std::current_exception();
    }
  });
  // The result list is lost here, but songs already finished stay in `out_dir`, and a repeated
  // call finds them.
  if (fallo) std::rethrow_exception(fallo);
  Json r = Json::array();
  for (auto& x : resultados)
    if (x) r.push_back(std::move(*x));
  return r;
}

Json YouTubeSource::search_and_download(const std::vector<std::string>& queries, const fs::path& out_dir,
                                        int per_query, int offset,
                                        const std::optional<std::vector<std::string>>& avoid_terms, int min_s,
                                        int max_s) {
  fs::create_directories(out_dir);
  const std::vector<std::string> evitar = yarmelo::lista_evitar(avoid_terms);
  const std::string base = sitio();
  Json r = Json::array();
  // Lives across all the queries, so a song chosen for one is not chosen again for a later one.
  std::set<std::string> tomados;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::string& q = queries[i];
    linea("[" + std::to_string(i + 1) + "/" + std::to_string(queries.size()) + "] Buscando: " + q);
    // Asks for three times what is wanted, beyond the offset, to leave room for the entries
    // filtered out below: `per_query` 5 with `offset` 2 requests 17.
    const Lista l = buscar(*respuestas_, "ytsearch" + std::to_string(offset + 3 * per_query) + ":" + q);
    if (!l.entries) {
      aviso("Search failed \"" + q + "\": " + l.error);
      continue;
    }
    // Points into `l.entries`, so `l` must stay alive and unchanged until the downloads of this
    // query are over.
    std::vector<const Json*> candidatos;
    std::set<std::string> listados;  // a song the result lists twice is one candidate
    for (const Json& e : *l.entries) {
      if (!herramientas::verdadero(e)) continue;
      const std::string id = id_de(e);
      const double dur = numero_de(e, filas::candidatas::kDuracion);
      // Both duration limits are inclusive: with `min_s` 60 and `max_s` 600, songs of exactly 60
      // and 600 s are kept.
      if (id.empty() || tomados.count(id) || !listados.insert(id).second || dur < min_s || dur > max_s) continue;
      if (yarmelo::evita(evitar, texto_de(e, "title"))) continue;
      candidatos.push_back(&e);
    }
    int tomadas = 0;
    // The offset skips candidates that passed the filters, not raw results. The max() keeps a
    // negative offset from turning into a huge index. Only successes raise `tomadas`, so a song
    // that fails gives its place to the next candidate.
    for (std::size_t c = std::max(0, offset); c < candidatos.size() && tomadas < per_query; ++c) {
      const Json& e = *candidatos[c];
      const std::string id = id_de(e);
      // Marked before the download, so a song that fails is not tried again for a later query.
      tomados.insert(id);
      const fs::path dest = out_dir / (id + ".m4a");
      {
        // The turn covers only the download and encoding; it ends with this block, also when
        // `continue` leaves it.
        TurnoId turno(id);
        if (!asegurar(*this, e, id, out_dir, dest)) continue;
      }
      const std::string url = texto_de(e, "url");
      r.push_back(Json{
          {"id", id},
          {"title", no_vacio(texto_de(e, "title"), id)},
          {"uploader", texto_de(e, "uploader")},
          {"url", url.empty() ? base + "/watch?v=" + id : url},
          {filas::candidatas::kDuracion, numero_de(e, filas::candidatas::kDuracion)},
          {"file", dest.string()},
          {"query", q},
      });
      ++tomadas;
    }
  }
  return r;
}

}  // namespace dovenila
