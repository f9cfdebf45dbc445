/*
 * Brings a project's media index up to date: it measures the clips, stores their waveforms,
 * encodes the missing viewer copies in a pool of threads and deletes files that the index no
 * longer needs. ensure_medios takes the folder's lock and hands the work to a Corrida object,
 * which loads the index, goes through these stages in order and saves it between them. The early
 * stages run on the calling thread; during the pool, a mutex guards the shared index and counters.
 * A stop request, a fatal error in a worker or the loss of the project's manifest keeps further
 * copies from being started.
 */
#include "medios/corrida.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "medios/ajustes.h"
#include "medios/indice.h"
#include "medios/ondas.h"
#include "medios/proxy.h"
#include "medios/sonda.h"
#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "plataforma/sistema.h"

namespace medios {

namespace fs = std::filesystem;

namespace {

using herramientas::miembro;

// One line of the technical log (the engine's standard error is the project log).
void anotar_registro(const std::string& texto) {
  // Workers log at the same time; the lock keeps their lines from mixing.
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::cerr << "  [Medios] " << texto << std::endl;
}

// True only for a stated count of zero. A clip without measurements gives false, so its waveform
// is still tried.
bool canales_cero(const Json& t) {
  if (!t.is_object()) return false;
  auto it = t.find("canales");
  return it != t.end() && it->is_number() && it->get<double>() == 0.0;
}

// A path that cannot be examined counts as missing instead of throwing.
bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::vector<fs::path> parciales_de(const fs::path& carpeta) {
  std::vector<fs::path> r;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (it->path().filename().string().find(".parcial") != std::string::npos) r.push_back(it->path());
  }
  return r;
}

// State of one run, used for a single call of correr(). It keeps references to the video list and
// the services, so both must outlive it.
class Corrida {
 public:
  Corrida(fs::path d, const std::vector<VideoMedios>& videos, const ServiciosMedios& servicios, int workers,
          std::function<bool()> seguir, Progreso progreso, bool proxies)
      : d_(std::move(d)), videos_(videos), servicios_(servicios), workers_(std::max(1, workers)),
        seguir_(std::move(seguir)), progreso_(std::move(progreso)), proxies_(proxies) {}

  Json correr();

 private:
  // A video whose key could be computed in this run, that is, whose original could be read.
  struct Activo {
    std::string ruta;
    long long giro;
    double hora;
  };

  // A project whose manifest was there at the start is given up as soon as that file disappears. A
  // folder that had none from the beginning counts as alive throughout.
  bool vivo() const { return !con_proyecto_ || existe(d_ / "proyecto.json"); }
  // Skips the write once the project is gone, so the index is not put back into a discarded
  // folder.
  void guardar() {
    if (vivo()) guardar_indice(d_, idx_);
  }
  // Also handed to the encoder as its "go on" callback, so a stop reaches a copy that is already
  // being made.
  bool sigue() const { return !corte_.load() && seguir_() && vivo(); }
  // Creates an empty entry when the path is unknown, so it can change the index; workers call it
  // with m_ held.
  Json& entrada(const std::string& ruta) { return idx_[ruta]; }
  long long listos();
  void avance();
  void uno(const Activo& a);
  void sin_espacio();
  void preparar_activos();
  void medir();
  void ondas();
  void copias();
  void limpiar(const char* carpeta, const char* campo_entrada);
  // The total covers the whole video list, including clips whose original could not be read.
  Json resultado(long long n) const {
    return Json{{"proxies", n}, {"total", static_cast<long long>(videos_.size())}, {"sin_espacio", lleno_.load()}};
  }

  fs::path d_;
  const std::vector<VideoMedios>& videos_;
  const ServiciosMedios& servicios_;
  int workers_;
  std::function<bool()> seguir_;
  Progreso progreso_;
  bool proxies_;
  bool con_proyecto_ = false;
  fs::file_time_type inicio_;  // files written since then belong to work still running

  Json idx_ = Json::object();
  std::vector<Activo> activos_;
  std::set<std::string> act_;
  long long sin_original_ = 0;

  std::mutex m_;  // idx_ entries touched by workers, restan_, hechos_, saves and events from workers
  std::atomic<bool> lleno_{false};
  long long hechos_ = 0;
  std::atomic<bool> corte_{false};
  // Seconds of video still to be copied, by path. The disk estimate adds them up, and a clip
  // leaves when its copy is done or has thrown.
  std::map<std::string, double> restan_;
};

// Counts the clips the viewer can show: those whose copy is on disk, and those playable directly
// whose original was readable in this run. While workers run, the caller must hold m_.
long long Corrida::listos() {
  long long n = 0;
  for (const auto& v : videos_) {
    auto it = idx_.find(v.ruta);
    if (it == idx_.end()) continue;
    const Json& proxy = miembro(*it, "proxy");
    if (proxy.is_string() && !proxy.get_ref<const std::string&>().empty() &&
        existe(d_ / proxy.get_ref<const std::string&>())) {
      ++n;
    } else if (act_.count(v.ruta) && verdad(miembro(*it, "directo"))) {
      ++n;
    }
  }
  return n;
}

// Clips that are ready, failed or without an original all count as settled, so the bar can reach
// the total. With 10 clips, 7 ready, 1 failed and 1 without original, it reports 9 of 10. The
// callback runs after m_ is released.
void Corrida::avance() {
  long long hecho = 0;
  {
    std::lock_guard<std::mutex> g(m_);
    long long fallidos = 0;
    for (const auto& a : activos_) fallidos += verdad(miembro(idx_[a.ruta], "fallo")) ? 1 : 0;
    hecho = listos() + fallidos + sin_original_;
  }
  if (progreso_) progreso_(hecho, static_cast<long long>(videos_.size()));
}

void Corrida::sin_espacio() {
  std::lock_guard<std::mutex> g(m_);
  // exchange returns the earlier value, so the warning goes out once however many workers run out
  // of space. The caller must not hold m_, which is not recursive.
  if (!lleno_.exchange(true)) eventos::advertencia("sin_espacio_medios");
}

// Makes the copy of one clip on a worker thread. The mutex is held for short reads and updates of
// the index, not during the encode, so the other workers can go on. A full disk or a stop makes
// the remaining tasks return at once.
void Corrida::uno(const Activo& a) {
  if (lleno_.load() || !sigue()) return;
  std::string rel;
  {
    std::lock_guard<std::mutex> g(m_);
    rel = "proxies/" + miembro(entrada(a.ruta), "clave").get<std::string>() + ".mp4";
  }
  try {
    double falta = 0.0;
    {
      std::lock_guard<std::mutex> g(m_);
      double seg = 0.0;
      // The sum includes this clip and those other workers are encoding now, so the space check
      // covers the work still to come and not just this file.
      for (const auto& [r, s] : restan_) seg += s;
      falta = falta_bytes(seg);
    }
    if (static_cast<double>(servicios_.libre(d_)) < falta) {
      sin_espacio();
    } else {
      const fs::path destino = d_ / rel;
      std::string motivo;
      // A finished copy already at the target is adopted without encoding it again.
      bool ok = _proxy_hecho(destino, a.ruta);
      if (!ok) ok = generar_proxy(a.ruta, destino, a.giro, [this] { return sigue(); }, &motivo);
      {
        std::lock_guard<std::mutex> g(m_);
        restan_.erase(a.ruta);
        if (ok) {
          entrada(a.ruta)["proxy"] = rel;
          ++hechos_;
          // Saved after every copy, so a run that is stopped later keeps what it has made.
          guardar();
          // The viewer hears of progress at every fifth copy; correr sends the final state.
          if (hechos_ % 5 == 0 && vivo()) {
            eventos::emitir("medios", Json{{"proxies", listos()}, {"total", static_cast<long long>(videos_.size())}});
            avisar_mesa(d_, servicios_);
          }
        }
      }
      if (!ok) {
        // With less than 1 GB free the failure is put down to the disk: the clip gets no failure
        // mark and stays eligible for the next run.
        if (servicios_.libre(d_) < 1000000000ULL) {
          sin_espacio();
        } else if (sigue() && existe(a.ruta)) {
          {
            std::lock_guard<std::mutex> g(m_);
            // Set only while the run goes on and the source still exists. The mark is lasting,
            // since copias() passes over marked clips, so a cancelled encode or a source that has
            // gone must not set it.
            entrada(a.ruta)["fallo"] = true;
          }
          anotar_registro("copia del visor fallida: " + a.ruta + ": " + motivo);
        }
      }
    }
  } catch (const plataforma::Interrupcion&) {
    avance();
    throw;
  } catch (const herramientas::SalidaPedida&) {
    avance();
    throw;
  } catch (const std::bad_alloc&) {
    avance();
    throw;  // memory that ran out fails the run, never the clip's copy
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    // Evaluated before taking m_, because it calls the caller's function and looks at the disk.
    const bool seguimos = sigue();
    {
      std::lock_guard<std::mutex> g(m_);
      restan_.erase(a.ruta);
      Json& e2 = entrada(a.ruta);
      // An earlier mark is kept; a new one is added only if the run was not being stopped.
      e2["fallo"] = verdad(miembro(e2, "fallo")) || seguimos;
    }
    anotar_registro("copia del visor fallida: " + a.ruta + ": " + e.what());
  }
  avance();
}

// Selects the clips this run can work on and matches their index entries to the current files. An
// unreadable clip is left out, but its old entry stays, so a copy made earlier still counts as
// ready.
void Corrida::preparar_activos() {
  for (const auto& v : videos_) {
    std::string k;
    try {
      k = clave(v.ruta, v.giro);
    } catch (const fs::filesystem_error& e) {
      anotar_registro("no se puede leer " + v.ruta + ": " + e.code().message());
      continue;
    }
    auto it = idx_.find(v.ruta);
    // A different key means the entry describes another state of the clip, so its measurements,
    // waveform and copy are dropped together.
    if (it == idx_.end() || miembro(*it, "clave") != k) idx_[v.ruta] = entrada_nueva(k);
    activos_.push_back({v.ruta, v.giro, v.hora});
    act_.insert(v.ruta);
  }
}

// Fills in missing technical data and decides again for every active clip whether it can be played
// directly. It runs before the pool starts, so it uses the index without the mutex.
void Corrida::medir() {
  for (const auto& a : activos_) {
    Json& e = entrada(a.ruta);
    const Json& t = miembro(e, "tec");
    if (!t.is_object() || t.empty()) {
      Json nuevo;
      try {
        nuevo = tec(a.ruta);
        if (nuevo.is_null()) anotar_registro("sin flujo de video: " + a.ruta);
      } catch (const plataforma::Interrupcion&) {
        throw;
      } catch (const herramientas::SalidaPedida&) {
        throw;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& ex) {
        plataforma::relanzar_interrupcion();
        // One file that cannot be measured never stops the run: measured again next time.
        anotar_registro("no se pudo medir " + a.ruta + ": " + ex.what());
      }
      // After a failure this stores null, which the check above treats as not measured, so the
      // next run tries again.
      e["tec"] = std::move(nuevo);
    }
    // A light source is played as it is only where the viewer's web view opens its container
    // and its pictures are progressive.
    e["directo"] = liviano(e["tec"], a.giro) && visor_abre(a.ruta);
    // A copy at the entry's own name that the index does not name yet was installed whole by
    // the analysis's single read (or by a run that was stopped before saving): it is this
    // entry's copy.
    const Json& proxy = miembro(e, "proxy");
    const bool hay = proxy.is_string() && !proxy.get_ref<const std::string&>().empty() &&
                     existe(d_ / proxy.get_ref<const std::string&>());
    const std::string propia = "proxies/" + miembro(e, "clave").get<std::string>() + ".mp4";
    if (!hay && existe(d_ / propia)) e["proxy"] = propia;
  }
}

// Makes the missing waveforms one after another. Clips known to have no sound are skipped, and one
// that yields no waveform keeps its entry unchanged, so it is tried again in the next run.
void Corrida::ondas() {
  for (const auto& a : activos_) {
    Json& e = entrada(a.ruta);
    if (!vivo() || onda_lista(d_, miembro(e, "onda")) || canales_cero(miembro(e, "tec"))) continue;
    if (auto bytes = onda(a.ruta)) e["onda"] = guardar_onda(d_, miembro(e, "clave").get<std::string>(), *bytes);
  }
}

// Encodes the copies for clips that have none, carry no failure mark and cannot be played
// directly, then waits for the pool while watching for interruptions.
void Corrida::copias() {
  std::vector<Activo> pendientes;
  for (const auto& a : activos_) {
    const Json& e = entrada(a.ruta);
    const Json& proxy = miembro(e, "proxy");
    const bool hay = proxy.is_string() && !proxy.get_ref<const std::string&>().empty() &&
                     existe(d_ / proxy.get_ref<const std::string&>());
    if (!hay && !verdad(miembro(e, "fallo")) && !verdad(miembro(e, "directo"))) pendientes.push_back(a);
  }
  // Ordered by `hora`; the stable sort keeps the list order for equal values.
  std::stable_sort(pendientes.begin(), pendientes.end(), [](const Activo& x, const Activo& y) { return x.hora < y.hora; });
  for (const auto& p : pendientes) {
    const Json& t = miembro(entrada(p.ruta), "tec");
    // A clip without measurements adds nothing to the disk estimate, and a negative duration is
    // raised to zero.
    restan_[p.ruta] = t.is_object() ? std::max(0.0, numero_de(miembro(t, "dur"))) : 0.0;
  }
  // Clips with neither a readable original nor a copy can never become ready. They are counted
  // here so that progress still reaches the total; those with an old copy are already counted by
  // listos().
  for (const auto& v : videos_) {
    if (act_.count(v.ruta)) continue;
    auto it = idx_.find(v.ruta);
    bool copia = false;
    if (it != idx_.end()) {
      const Json& proxy = miembro(*it, "proxy");
      copia = proxy.is_string() && !proxy.get_ref<const std::string&>().empty() &&
              existe(d_ / proxy.get_ref<const std::string&>());
    }
    if (!copia) ++sin_original_;
  }
  avance();

  // The pool: tasks handed out in `pendientes` order; the first failure that escapes a task
  // (an interruption) cuts the run, and the others drain.
  std::atomic<std::size_t> siguiente{0};
  std::mutex fin_m;
  std::condition_variable fin_cv;
  int vivos = 0;
  std::exception_ptr fallo;
  auto trabajar = [&] {
    for (;;) {
      // The atomic increment gives each index to exactly one worker.
      const std::size_t i = siguiente.fetch_add(1);
      if (i >= pendientes.size()) break;
      try {
        uno(pendientes[i]);
      } catch (...) {
        // Makes sigue() false for everyone: the other tasks return early, and running encodes see
        // it through their callback. Only the first exception is kept.
        corte_ = true;
        std::lock_guard<std::mutex> g(fin_m);
        if (!fallo) fallo = std::current_exception();
      }
    }
    // The count changes under the same mutex the waiting thread uses, so it cannot miss the end of
    // the last worker.
    std::lock_guard<std::mutex> g(fin_m);
    --vivos;
    fin_cv.notify_all();
  };
  // No more threads than tasks: with nothing pending, none is started and the wait below ends at
  // once.
  const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers_), pendientes.size()));
  std::vector<std::thread> hilos;
  hilos.reserve(static_cast<std::size_t>(n));
  // Set before the first thread starts, because a quick worker may decrement it right away.
  vivos = n;
  for (int k = 0; k < n; ++k) {
    try {
      hilos.emplace_back(trabajar);
    } catch (const std::system_error& e) {
      // The threads started share the tasks; with none, no copy would ever be made.
      {
        std::lock_guard<std::mutex> g(fin_m);
        // Threads that never started will not sign off, so they are taken out here. If the third
        // of four fails, k is 2 and 4 - 2 = 2 are subtracted; otherwise the wait would not end.
        vivos -= n - k;
      }
      if (hilos.empty()) throw plataforma::SinMemoria(std::string("no arranca un hilo de copias: ") + e.what());
      break;
    }
  }
  try {
    std::unique_lock<std::mutex> lk(fin_m);
    while (vivos > 0) {
      // The limit of 100 ms lets this thread check for an interruption even while no worker
      // finishes.
      fin_cv.wait_for(lk, std::chrono::milliseconds(100));
      // Released during the check, so workers can sign off meanwhile.
      lk.unlock();
      plataforma::comprobar_interrupcion();
      lk.lock();
    }
  } catch (...) {
    corte_ = true;
    // The workers use local variables of this function by reference, and destroying a running
    // std::thread ends the program, so they are joined before the exception goes on.
    for (auto& h : hilos) h.join();
    throw;
  }
  for (auto& h : hilos) h.join();
  if (fallo) std::rethrow_exception(fallo);
}

// Deletes the files of one folder that no index entry refers to. Partial files, real subfolders
// and files written since the run began are left alone.
void Corrida::limpiar(const char* carpeta, const char* campo_entrada) {
  std::set<std::string> nombrados;
  const bool copias = std::string(carpeta) == "proxies";
  for (const auto& [ruta, e] : idx_.items()) {
    const Json& v = miembro(e, campo_entrada);
    const std::string texto = v.is_string() ? v.get<std::string>() : std::string();
    nombrados.insert(fs::path(herramientas::partir_ref(texto).ruta).filename().string());
    // The copy at an entry's own name stays even while the entry does not name it.
    const Json& k = miembro(e, "clave");
    if (copias && k.is_string()) nombrados.insert(k.get<std::string>() + ".mp4");
  }
  // Walks over a copy because the body adds to the set. It also keeps the pack one generation
  // back: a name for which _gen_ondas gives 3 protects ondas-2.u8 as well.
  for (const auto& n : std::set<std::string>(nombrados)) {
    if (auto g = _gen_ondas(n); g && *g != 0) nombrados.insert("ondas-" + std::to_string(*g - 1) + ".u8");
  }
  std::error_code ec;
  for (fs::directory_iterator it(d_ / carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nombre = it->path().filename().string();
    if (nombre.find(".parcial") != std::string::npos || nombrados.count(nombre)) continue;
    std::error_code ed;
    if (it->is_directory(ed) && !it->is_symlink(ed)) continue;  // not a file of ours
    // Installed while this run went on (a single read of an analysis, another process's copy):
    // its owner is still at work and records it itself, or the next run does.
    const auto escrito = it->last_write_time(ed);
    if (!ed && escrito >= inicio_) continue;
    std::error_code eb;
    fs::remove(it->path(), eb);
    // A file that is already gone or may not be deleted is passed over; any other error ends the
    // clean-up.
    if (eb && !plataforma::no_existe(eb) && !plataforma::sin_permiso(eb)) {
      throw fs::filesystem_error("remove", it->path(), eb);
    }
  }
}

// Runs the stages in a fixed order. The start time is taken first, since limpiar spares whatever
// is newer, and the manifest is looked for before vivo() is first used.
Json Corrida::correr() {
  inicio_ = fs::file_time_type::clock::now();
  // create_directory makes only the last level, so the data folder itself must already exist.
  fs::create_directory(d_ / "proxies");
  fs::create_directory(d_ / "ondas");
  con_proyecto_ = existe(d_ / "proyecto.json");
  _barrer_parciales(d_);
  migrar_ondas(d_, [this] { return vivo(); });
  idx_ = leer(d_);

  preparar_activos();
  medir();
  // Saved here and again after the waveforms, so that stopping during the long copy stage does not
  // lose the earlier results.
  guardar();
  ondas();
  guardar();
  if (!proxies_) return resultado(0);

  copias();
  const long long n = listos();
  // A project that vanished during the copies gets no further writes, events or deletions.
  if (!vivo()) return resultado(n);

  _compactar_ondas(d_, idx_);
  // The index is saved after compaction and before the clean-up, so files are deleted only once
  // the saved index matches the names limpiar keeps.
  guardar_indice(d_, idx_);
  eventos::emitir("medios", Json{{"proxies", n}, {"total", static_cast<long long>(videos_.size())}});
  avisar_mesa(d_, servicios_);
  limpiar("proxies", "proxy");
  limpiar("ondas", "onda");
  return resultado(n);
}

}  // namespace

CerrojoMedios::CerrojoMedios(const fs::path& data_folder) {
  const fs::path ruta = data_folder / CERROJO;
  // The file is created when missing. O_CLOEXEC keeps child processes such as ffmpeg from
  // inheriting the descriptor.
  fd_ = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw fs::filesystem_error("open", ruta, std::error_code(errno, std::generic_category()));
  try {
    plataforma::bloquear(fd_, false);
    tomado_ = true;
  } catch (const std::system_error& e) {
    // Held elsewhere: refused. Any other error: the disk has no locks, the run goes unguarded.
    tomado_ = !plataforma::bloqueado(e);
  }
}

// Closing the descriptor gives up the lock; the lock file stays on disk.
CerrojoMedios::~CerrojoMedios() {
  if (fd_ >= 0) ::close(fd_);
}

// Bytes that must be free before copying `seg` seconds of video: the expected size plus 20 %, and
// 1 GB kept in reserve. One hour gives 750 * 1.2 = 900 MB plus 1 GB, or 1.9 GB; zero seconds still
// asks for 1 GB.
double falta_bytes(double seg) { return seg / 3600.0 * MB_POR_HORA * 1.2 * 1000000.0 + 1000000000.0; }

std::uint64_t espacio_libre(const fs::path& ruta) {
  struct statvfs s {};
  if (::statvfs(ruta.c_str(), &s) != 0) {
    throw fs::filesystem_error("statvfs", ruta, std::error_code(errno, std::generic_category()));
  }
  // Uses the blocks available to ordinary users, not all free ones, and widens both factors to 64
  // bits before multiplying.
  return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

// Publishes the table through the service when there is one and mesa.json exists. Without them, or
// when publishing fails, a plain "mesa" event is sent instead; interruptions and exit requests
// still pass through.
void avisar_mesa(const fs::path& d, const ServiciosMedios& s) {
  if (s.publicar_mesa && existe(d / "mesa.json")) {
    try {
      s.publicar_mesa(d);
      return;
    } catch (const plataforma::Interrupcion&) {
      throw;
    } catch (const herramientas::SalidaPedida&) {
      throw;
    } catch (const std::exception&) {
    }
  }
  eventos::emitir("mesa", Json{{"motivo", "medios"}});
}

void _barrer_parciales(const fs::path& d) {
  std::vector<fs::path> todos = parciales_de(d / "proxies");
  for (auto& p : parciales_de(d / "ondas")) todos.push_back(std::move(p));
  herramientas::barrer_parciales(todos);
}

void _restos_de_un_descartado(const fs::path& d, const std::set<std::string>& previo) {
  // Windows only: there the open medios.lock keeps the discard from finishing. Elsewhere the
  // discard has already removed the folder when the run ends, and nothing is left to do.
  (void)d;
  (void)previo;
}

// Runs the whole update under the folder's lock. If another run holds it, the result is just
// "ya_en_curso" and nothing else is touched.
Json ensure_medios(const fs::path& data_folder, const std::vector<VideoMedios>& videos,
                   const ServiciosMedios& servicios, int workers, const std::function<bool()>& seguir, const Progreso& progreso, bool proxies) {
  // Read before the run, because the manifest may be gone by its end. It stays unset when the file
  // cannot be read, and then the later step is skipped.
  std::optional<std::set<std::string>> previo;
  if (plataforma::windows()) {
    try {
      Json p = herramientas::cargar(plataforma::leer_texto(data_folder / "proyecto.json", plataforma::kTopeManifiesto));
      if (p.is_object()) {
        std::set<std::string> s;
        if (auto it = p.find("contenido_previo"); it != p.end() && it->is_array()) {
          for (const auto& x : *it) {
            if (x.is_string()) s.insert(x.get<std::string>());
          }
        }
        previo = std::move(s);
      }
    } catch (const std::exception&) {
    }
  }
  auto restos = [&] {
    if (previo && !existe(data_folder / "proyecto.json")) _restos_de_un_descartado(data_folder, *previo);
  };
  Json r;
  try {
    // The lock lives inside the try block, so it is released before restos() runs, after success
    // and after an exception alike.
    CerrojoMedios cerrojo(data_folder);
    if (!cerrojo.tomado()) {
      r = Json{{"ya_en_curso", true}};
    } else {
      Corrida c(data_folder, videos, servicios, workers, seguir, progreso, proxies);
      r = c.correr();
    }
  } catch (...) {
    restos();
    throw;
  }
  restos();
  return r;
}

}  // namespace medios
