/*
 * Runs a whole footage analysis, from checking the tools to the closing summary. preparar settles
 * folders, cameras and cached rows, descubrir splits the clips into finished, reusable and new,
 * fase_escenas reads the new ones in parallel and fase_calidad measures their scenes; the later
 * phases build on those maps. Results travel in the Corrida, while rows, transcripts, scene cache
 * and quality records live in one process-wide save state guarded by its mutex, which is what a
 * pause writes out. Worker threads only compute: the calling thread collects their results and
 * updates the maps. The phases must run in the order correr gives them.
 */
#include "ostrival/analisis_run.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "ajustes_base/ajustes.h"
#include "config/interruptores.h"
#include "config/potencia.h"
#include "config/video.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "eventos/vista.h"
#include "filas/mesa.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "idiomas/archivo.h"
#include "idiomas/listas.h"
#include "medios/sonda.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_recetas.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/camaras_ids.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/escenas_frente.h"
#include "ostrival/footage_files.h"
#include "ostrival/orientacion_consenso.h"
#include "ostrival/personas_etapa.h"
#include "ostrival/servicios.h"
#include "ostrival/tiempos_calibracion.h"
#include "ostrival/tiempos_relojes.h"
#include "pasada/lectura_chica.h"
#include "plataforma/archivos.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "proyecto/solo.h"

namespace ostrival {

namespace {

std::string unir(const std::vector<std::string>& partes, const std::string& sep = ", ") {
  std::string r;
  for (size_t i = 0; i < partes.size(); ++i) r += (i ? sep : "") + partes[i];
  return r;
}

std::string fmt(const char* formato, double x) {
  char b[64];
  std::snprintf(b, sizeof b, formato, x);
  return b;
}

// A clip's reaction events that overlap [inicio, fin).
Json eventos_solapados(const Json& eventos, double inicio, double fin) {
  Json r = Json::array();
  if (!eventos.is_array()) return r;
  for (const auto& e : eventos) {
    const filas::segmentos::Segmento s(e);
    // Both comparisons are strict: for a scene from 6 to 9, an event ending at 6 or starting at 9
    // is left out, while one from 5 to 7 is kept, and is listed for the scene before the cut as
    // well.
    if (s.fin_exigido_o_cero() > inicio && s.inicio_exigido_o_cero() < fin) r.push_back(e);
  }
  return r;
}

std::string derecha(long long n, int ancho) {
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < ancho) s = " " + s;
  return s;
}

// Wall-clock seconds, used for the progress estimate and for the time since the last table update.
double ahora_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A pool of threads that starts jobs in submission order and reports finished jobs by id.
template <class R>
class PoolHilos {
 public:
  // The threads start in the constructor's body, when the mutex, queue and flag already exist. A
  // count of zero or less still gives one thread, so submitted jobs do not wait for ever.
  explicit PoolHilos(int n) {
    for (int i = 0; i < std::max(1, n); ++i) hilos_.emplace_back([this] { trabajar(); });
  }
  // Joins the threads, so jobs may hold references to locals declared before the pool: those are
  // destroyed after it.
  ~PoolHilos() { cerrar(); }
  PoolHilos(const PoolHilos&) = delete;
  PoolHilos& operator=(const PoolHilos&) = delete;

  size_t enviar(std::function<R()> f) {
    std::lock_guard lk(m_);
    // The id is the job's index in `resultados_`, which only grows, so ids run 0, 1, 2 in
    // submission order and stay valid for the life of the pool.
    const size_t id = resultados_.size();
    resultados_.emplace_back();
    cola_.emplace_back(id, std::move(f));
    cv_.notify_all();
    return id;
  }

  // The jobs finished since the last call; waits up to `segundos` for one.
  std::vector<size_t> esperar(double segundos) {
    std::unique_lock lk(m_);
    if (hechos_.empty()) cv_hechos_.wait_for(lk, std::chrono::duration<double>(segundos), [&] { return !hechos_.empty(); });
    // Each id is handed out once, in finishing order; the list is empty when the wait ran out.
    // With 0 seconds it simply drains what has already ended, which the pause paths use after
    // cerrar.
    std::vector<size_t> r(hechos_.begin(), hechos_.end());
    hechos_.clear();
    return r;
  }

  // The job's result, or its failure rethrown.
  R tomar(size_t id) {
    std::unique_lock lk(m_);
    auto& r = resultados_[id];
    // Call it only with an id that esperar returned, and once: before the job ends there is no
    // value to take, and the value is moved out.
    if (r.error) std::rethrow_exception(r.error);
    return std::move(*r.valor);
  }

  // Drops the jobs not started and waits for the running ones.
  void cerrar() {
    {
      // Clearing the queue under the lock is what lets the workers leave, since they return only
      // when it is empty. Results already finished stay available to esperar and tomar. A second
      // call finds no threads, so closing by hand before the destructor does no harm.
      std::lock_guard lk(m_);
      fin_ = true;
      cola_.clear();
      cv_.notify_all();
    }
    for (auto& h : hilos_)
      if (h.joinable()) h.join();
    hilos_.clear();
  }

 private:
  // Both members are empty until the job has run; afterwards exactly one is set.
  struct Resultado {
    std::optional<R> valor;
    std::exception_ptr error;
  };

  void trabajar() {
    for (;;) {
      std::pair<size_t, std::function<R()>> tarea;
      {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return fin_ || !cola_.empty(); });
        // Reached with an empty queue only when `fin_` is set, because the wait ends for nothing
        // else.
        if (cola_.empty()) return;
        tarea = std::move(cola_.front());
        cola_.pop_front();
      }
      Resultado r;
      try {
        // A pause or stop stops the pool taking new work.
        if (plataforma::interrupcion_pendiente()) throw plataforma::Interrupcion(plataforma::senal_interrupcion());
        // Runs without the lock, so jobs overlap and enviar is not held up. The interruption is
        // thrown inside the try block and so becomes the job's own failure, seen by whoever takes
        // it.
        r.valor = tarea.second();
      } catch (...) {
        // An exception escaping a thread's function would end the process, so whatever is thrown
        // is kept for tomar to rethrow on the collecting thread.
        r.error = std::current_exception();
      }
      std::lock_guard lk(m_);
      resultados_[tarea.first] = std::move(r);
      hechos_.push_back(tarea.first);
      cv_hechos_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_, cv_hechos_;
  std::deque<std::pair<size_t, std::function<R()>>> cola_;
  std::deque<Resultado> resultados_;
  std::vector<size_t> hechos_;
  std::vector<std::thread> hilos_;
  bool fin_ = false;
};

// Only a bare `~` or a leading `~/` is replaced by HOME; `~otro/x` stays as an ordinary relative
// name. weakly_canonical accepts a path whose last parts do not exist, so a missing folder gets as
// far as the caller's own check and message.
fs::path resolver(const std::string& texto) {
  std::string t = texto;
  if (!t.empty() && t[0] == '~' && (t.size() == 1 || t[1] == '/')) {
    const char* home = std::getenv("HOME");
    if (home) t = std::string(home) + t.substr(1);
  }
  return fs::weakly_canonical(fs::absolute(t));
}

// Goes up two levels from the program: `/a/bin/prog` gives `/a/raw-footage`. When the link cannot
// be read, a program name is assumed in the current folder, and the result lies beside that
// folder.
fs::path carpeta_por_defecto() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::current_path() / "ostrival";
  return exe.parent_path().parent_path() / "raw-footage";
}

// Valid JSON of another kind, such as a list, is rejected too, so callers can walk and erase keys
// without checking again.
Json leer_objeto(const fs::path& p, std::uint64_t tope = plataforma::kTopeLectura) {
  Json j = herramientas::leer_json(p, tope);
  if (!j.is_object()) throw herramientas::ErrorJson("el contenido no es un objeto");
  return j;
}

// Moves the members named by `orden` to the end of `mapa`, in that order; the others keep their
// place before them.
void en_orden_de(Json& mapa, const std::vector<fs::path>& orden) {
  if (!mapa.is_object()) return;
  // With keys a, b, c and order c, a the result is b, c, a. Values are moved rather than copied,
  // and a path in `orden` that has no entry is skipped. This relies on Json keeping insertion
  // order.
  Json r = Json::object();
  std::set<std::string> movidos;
  for (const auto& v : orden) movidos.insert(v.string());
  for (auto it = mapa.begin(); it != mapa.end(); ++it)
    if (!movidos.count(it.key())) r[it.key()] = std::move(*it);
  for (const auto& v : orden)
    if (auto it = mapa.find(v.string()); it != mapa.end()) r[v.string()] = std::move(*it);
  mapa = std::move(r);
}

}  // namespace

// Rows, transcripts and scene cache are not copied into the Corrida: these accessors return
// references into the shared save state, so what a phase writes is what a pause saves. They take
// no lock themselves.
Json& Corrida::fa() { return _save_state().footage_analysis; }
Json& Corrida::tr() { return _save_state().transcripts; }
// Creates an empty cache on first use, so the reference can be returned even after a reset.
Json& Corrida::cache() {
  auto& e = _save_state();
  if (!e.cache_escenas) e.cache_escenas = Json::object();
  return *e.cache_escenas;
}

// Clears what an earlier run in the same process left behind. With `activo` false, a pause
// arriving before preparar has filled the state saves nothing, and so cannot write empty tables
// over the files on disk.
void reiniciar_guardado() {
  auto& e = _save_state();
  std::lock_guard lk(e.cerrojo);
  e.output_dir.reset();
  e.footage_analysis = Json::object();
  e.transcripts = Json::object();
  e.cache_escenas.reset();
  e.calidad.reset();
  e.activo = false;
  e.borrar_temporales = nullptr;
}

Json tabla_desfases(const std::vector<double>& valores, const std::vector<fs::path>& folder_paths,
                    const Json& camera_id_map) {
  Json t = Json::object();
  if (valores.empty()) return t;
  if (valores.size() != folder_paths.size()) {
    tprint("[cam-offset] Aviso: " + std::to_string(valores.size()) + " valor(es) para " +
           std::to_string(folder_paths.size()) + " carpeta(s); cada valor va a la carpeta de su posición");
  }
  // Values and folders are paired by position, up to the shorter list: surplus values are ignored,
  // and a folder without one gets no entry.
  for (size_t i = 0; i < valores.size() && i < folder_paths.size(); ++i) {
    std::string id;
    const std::string carpeta = folder_paths[i].string();
    for (const auto& [ruta, cam] : camera_id_map.items()) {
      // The slash after the prefix keeps `/v/cam1` from claiming `/v/cam10/a.mp4`, and the size
      // test keeps that index in range. The first clip found under the folder gives the camera id.
      if (ruta.size() > carpeta.size() && ruta.compare(0, carpeta.size(), carpeta) == 0 && ruta[carpeta.size()] == '/') {
        id = cam.get<std::string>();
        break;
      }
    }
    // No clip of this folder has a camera id, so the id is derived from the folder itself. Should
    // two folders share an id, the later value replaces the earlier one.
    if (id.empty()) id = _slug_camara(folder_paths[i]);
    t[id] = valores[i];
  }
  return t;
}

void verificar_herramientas(const fs::path& cascada) {
  herramientas::verificar();
  herramientas::verificar_archivos({{"el detector de caras de OpenCV", cascada, "opencv-data"}});
}

namespace {

// The days manifest of the options, or null: none asked for, or one that cannot be read (a warning).
Json leer_manifiesto_dias(const OpcionesAnalisis& a) {
  // Null means that the folders come from elsewhere. Because an unreadable manifest also returns
  // null, the run then goes on with the given folders or the default one.
  if (!a.manifest || a.manifest->empty()) return nullptr;
  try {
    Json m = herramientas::leer_json(*a.manifest);
    if (!m.is_object() || !m.contains("days") || !(m["days"].is_array() || m["days"].is_object()))
      throw std::runtime_error("'days'");
    tprint("[manifest] Loaded " + std::to_string(m["days"].size()) + " day(s) from " + *a.manifest);
    return m;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("WARNING: Could not read manifest " + *a.manifest + ": " + e.what());
    return nullptr;
  }
}

// The footage folders of the run: the manifest's days, else the folders given, else raw-footage/
// beside the program. A missing folder ends the run (status 1).
std::vector<fs::path> carpetas_de_la_corrida(const Json& days_manifest, const OpcionesAnalisis& a) {
  std::vector<std::string> raw;
  if (!days_manifest.is_null()) {
    for (const auto& dia : days_manifest["days"]) {
      if (!dia.is_object()) throw std::invalid_argument("un día del manifiesto no es un objeto");
      // A day without a folder list is skipped, while a day that is not an object stops the run.
      // Only when no day names a folder is the manifest reported as empty.
      if (!dia.contains("folders") || !dia["folders"].is_array()) continue;
      for (const auto& f : dia["folders"]) raw.push_back(f.is_string() ? f.get<std::string>() : herramientas::volcar(f));
    }
    if (raw.empty()) {
      tprint("ERROR: Manifest contains no folders.");
      throw herramientas::SalidaPedida("", 1);
    }
  } else if (!a.folders.empty()) {
    raw = a.folders;
  } else {
    // The default is checked like the others below, so its absence ends the run as well.
    raw = {carpeta_por_defecto().string()};
  }

  std::vector<fs::path> carpetas;
  for (const auto& f : raw) {
    const fs::path p = resolver(f);
    std::error_code ec;
    if (!fs::exists(p, ec)) {
      tprint("ERROR: Folder not found: " + p.string());
      throw herramientas::SalidaPedida("", 1);
    }
    carpetas.push_back(p);
  }
  return carpetas;
}

// The loose-file cameras of the project whose manifest is in the output folder; none without one.
// A manifest that cannot be read ends the run before anything is analysed.
solo::CamarasSueltas sueltas_del_proyecto(const fs::path& output_dir) {
  const fs::path manifiesto = output_dir / "proyecto.json";
  std::error_code ec;
  if (fs::exists(manifiesto, ec)) {
    try {
      const Json p = leer_objeto(manifiesto, plataforma::kTopeManifiesto);
      return solo::camaras_sueltas(p.contains("camaras") ? p["camaras"] : Json::array());
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      throw herramientas::SalidaPedida(std::string("ERROR: no se pudieron leer los archivos sueltos del proyecto (") +
                                       e.what() + "): no se analiza nada.");
    }
  }
  return {};
}

// The event's languages: those given (the unknown ones named and left out), else the project's.
std::vector<std::string> idiomas_de_la_corrida(const OpcionesAnalisis& a, const fs::path& output_dir) {
  std::vector<std::string> codigos;
  // The given list wins even when none of its names is recognised: the result is then empty, and
  // the project's languages are not consulted.
  if (a.idiomas && !a.idiomas->empty()) {
    const auto r = idiomas::interpretar(*a.idiomas);
    if (!r.raros.empty()) tprint("  [Idiomas] no reconocí: " + unir(r.raros) + " — se ignoran");
    codigos = r.codigos;
  } else {
    codigos = idiomas::leer_idiomas_del_proyecto(output_dir);
  }
  if (!codigos.empty()) tprint("  [Idiomas] del evento: " + unir(codigos));
  return codigos;
}

}  // namespace

// Settles what the later phases rely on, in dependent steps: the output folder needs the first
// footage folder, the loose-file cameras need the output folder, the camera ids need both, and the
// clock offsets need the ids. Tools and models are checked before any folder is created. The save
// state is filled only at the end, from tables already purged and corrected.
void preparar(Corrida& c) {
  reiniciar_guardado();
  fijar_consola_camaras([](const std::string& l) { tprint(l); });
  const OpcionesAnalisis& a = c.opciones;

  verificar_herramientas(c.servicios.cascada);
  herramientas::verificar_modelos(a.no_transcribe ? std::nullopt : std::optional<std::string>(a.model), true,
                                  c.servicios.modelos);

  c.days_manifest = leer_manifiesto_dias(a);
  c.folder_paths = carpetas_de_la_corrida(c.days_manifest, a);
  c.output_dir = a.output_dir && !a.output_dir->empty() ? resolver(*a.output_dir)
                                                         : c.folder_paths.front() / CARPETA_SALIDA;
  fs::create_directories(c.output_dir);
  c.sueltas = sueltas_del_proyecto(c.output_dir);
  c.idiomas = idiomas_de_la_corrida(a, c.output_dir);

  c.camera_id_map = assign_camera_ids(c.folder_paths, c.output_dir, c.sueltas);

  c.cam_offsets_dict = tabla_desfases(a.cam_offsets.value_or(std::vector<double>{}), c.folder_paths, c.camera_id_map);
  if (!c.cam_offsets_dict.empty()) {
    std::vector<std::string> partes;
    for (const auto& [cam, s] : c.cam_offsets_dict.items()) partes.push_back(cam + ": " + con_signo_1(s.get<double>()) + "s");
    tprint("[cam-offset] " + unir(partes));
  }

  // Done before the tables are rebuilt: with this option the cached rows and transcripts below are
  // not loaded at all.
  if (a.force_rescan) respaldar_cache(c.output_dir);

  c.analysis_path = c.output_dir / "footage_analysis.json";
  c.transcripts_path = c.output_dir / "transcripts.json";
  Json fa = Json::object();
  Json tr = Json::object();

  std::error_code ec;
  if (!a.force_rescan && fs::exists(c.analysis_path, ec)) {
    try {
      fa = leer_objeto(c.analysis_path);
      tprint("[cache] Loaded " + std::to_string(fa.size()) + " cached entries from footage_analysis.json");
      std::vector<std::string> idas;
      // Keys are gathered first and erased afterwards, because erasing from the map while walking
      // it would invalidate the iteration. The damaged rows below are handled in the same two
      // steps.
      for (const auto& [k, _] : fa.items())
        if (!fs::exists(fs::path(k), ec)) idas.push_back(k);
      if (!idas.empty()) {
        std::vector<std::string> nombres;
        for (const auto& k : idas) {
          fa.erase(k);
          nombres.push_back(fs::path(k).filename().string());
        }
        tprint("[cache] Purged " + std::to_string(idas.size()) + " missing file(s) from cache: " + unir(nombres));
      }
      // A damaged row (a number of another type in it) is dropped: its clip is analysed again.
      std::vector<std::string> danadas;
      for (const auto& [k, fila] : fa.items())
        if (!filas::fila_sana(fila)) danadas.push_back(k);
      if (!danadas.empty()) {
        std::vector<std::string> nombres;
        for (const auto& k : danadas) {
          fa.erase(k);
          nombres.push_back(fs::path(k).filename().string());
        }
        tprint("[cache] Dropped " + std::to_string(danadas.size()) + " damaged entr" + (danadas.size() == 1 ? "y" : "ies") +
               ", analysed again: " + unir(nombres));
      }
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      tprint(std::string("[cache] Warning: could not load cache (") + e.what() + ") — starting fresh");
      // Drops whatever was loaded before the failure, so a half-processed table is not used.
      fa = Json::object();
    }
  }

  // Ids are assigned anew in each run, so cached rows take the current one before the offsets
  // below look them up by camera.
  for (auto& [k, fila] : fa.items())
    if (c.camera_id_map.contains(k) && fila.is_object()) filas::MetrajeEditable(fila).fijar_camara_guardada(c.camera_id_map[k]);

  // Without offsets in this run the cached clocks keep the ones they have.
  if (!c.cam_offsets_dict.empty() && !fa.empty()) {
    long long reaplicados = 0;
    for (auto& [k, fila] : fa.items()) {
      const filas::MetrajeEditable m(fila);
      const auto raw_t = m.inicio_crudo();
      if (!m.existe() || !raw_t) continue;
      const std::string cam = m.camara_texto().value_or(filas::kCamaraSinNombre);
      // A camera missing from the table goes back to zero, so an offset from an earlier run does
      // not linger on it.
      const double nuevo = c.cam_offsets_dict.contains(cam) ? c.cam_offsets_dict[cam].get<double>() : 0.0;
      const double viejo = m.desfase().value_or(0.0);
      if (viejo != nuevo) {
        // Always computed from the raw time, so offsets do not add up: with raw time 1000 and an
        // old offset of 5 the clock stood at 995, and a new offset of 8 gives 992, not 987.
        m.fijar_reloj(*raw_t - nuevo, nuevo);
        ++reaplicados;
      }
    }
    if (reaplicados > 0) tprint("[cam-offset] Re-applied offsets to " + std::to_string(reaplicados) + " cached clip(s)");
  }

  if (!a.force_rescan && fs::exists(c.transcripts_path, ec)) {
    try {
      tr = leer_objeto(c.transcripts_path);
      std::vector<std::string> idas;
      for (const auto& [k, _] : tr.items())
        if (!fs::exists(fs::path(k), ec)) idas.push_back(k);
      for (const auto& k : idas) tr.erase(k);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
      // Unlike the analysis rows, a transcript table that cannot be read is dropped without a
      // message.
      tr = Json::object();
    }
  }

  c.cpu_info = config::nucleos();

  auto& e = _save_state();
  {
    // Filled under one lock, so the tables, the output folder and `activo` change together. From
    // here on analizar saves when a pause stops the run.
    std::lock_guard lk(e.cerrojo);
    e.footage_analysis = std::move(fa);
    e.transcripts = std::move(tr);
    e.output_dir = c.output_dir;
    e.cache_escenas.reset();
    e.calidad.reset();
    e.activo = true;
    e.borrar_temporales = c.servicios.curvas.borrar_temporales;
  }
  plataforma::instalar_manejadores_interrupcion();
}

// Lists the footage and sorts the clips into three groups: those with a valid row, those whose
// scenes are still in the scene cache, and those to read. Only the last group stays in
// `new_videos`; the second goes straight into the scene and metadata maps, so it skips detection
// but is still measured for quality.
void descubrir(Corrida& c) {
  const std::string regla(60, '=');
  tprint("");
  tprint(regla);
  tprint("Caldovia — Footage Analyzer");
  for (size_t i = 0; i < c.folder_paths.size(); ++i) tprint("Folder [" + std::to_string(i) + "]: " + c.folder_paths[i].string());
  tprint("Output:  " + c.output_dir.string());
  const auto tope = config::tope_nucleos();
  if (!tope) {
    tprint("CPU cores: " + std::to_string(c.cpu_info) + " (auto)");
  } else {
    tprint("CPU cores: " + std::to_string(c.cpu_info) + " (potencia " + config::potencia() + ": " + std::to_string(*tope) + ")");
  }
  tprint(regla);
  tprint("");

  c.videos.clear();
  c.images.clear();
  for (const auto& f : c.folder_paths) {
    for (auto& v : get_video_files(f, c.sueltas)) c.videos.push_back(v);
    for (auto& v : get_image_files(f, c.sueltas)) c.images.push_back(v);
  }
  // Photos alone are enough to go on; only a run with neither kind ends here, with status 1.
  if (c.videos.empty() && c.images.empty()) {
    tprint("ERROR: No video or image files found in:");
    for (const auto& f : c.folder_paths)
      tprint("  " + f.string() + (f.filename() == CARPETA_SALIDA ? " ← looks like output folder, not footage" : ""));
    tprint("Make sure the footage folder contains .mp4/.mov/.avi files, not the Caldovia output folder.");
    throw herramientas::SalidaPedida("", 1);
  }
  tprint("Found " + std::to_string(c.videos.size()) + " video(s) and " + std::to_string(c.images.size()) + " photo(s)");
  tprint("");

  // No limit, or a limit of 0, means the full core count.
  c.cpu_count = tope && *tope != 0 ? *tope : config::nucleos();
  c.recetas = _recetas(c.output_dir, c.opciones.model, c.idiomas, c.servicios.piezas);
  // With photos only, the clip maps and the scene cache are not set up; correr skips the two clip
  // phases in that case.
  if (c.videos.empty()) return;

  c.cached_hits = 0;
  c.new_videos.clear();
  for (const auto& v : c.videos) {
    const std::string k = v.string();
    const Json& fa = c.fa();
    bool guarda = false;
    if (fa.contains(k) && fa[k].is_object() && !fa[k].empty()) {
      // Times less than a second apart count as the same file: a row saved at 500.2 matches a file
      // at 500.9, but not one at 501.3. A row without a time reads as -1 and so does not match an
      // ordinary file.
      const double m = filas::Metraje(fa[k]).mtime().value_or(-1);
      // A row made from a failed read is read again, whatever its time.
      guarda = std::fabs(m - mtime_de(v)) < 1.0 && !_lectura_fallida(filas::Metraje(fa[k]).metadata());
    }
    if (guarda) {
      ++c.cached_hits;
    } else {
      c.new_videos.push_back(v);
    }
  }
  if (c.cached_hits > 0)
    tprint("[cache] " + std::to_string(c.cached_hits) + " video(s) already analyzed — skipping. " +
           std::to_string(c.new_videos.size()) + " new/changed.");
  if (c.new_videos.empty()) {
    tprint("PHASE 1 — All videos cached, nothing to detect.");
    tprint("");
  }

  c.scene_map = Json::object();
  c.meta_map = Json::object();
  {
    // The file is read before the lock is taken, so the lock covers only the move. A forced rescan
    // starts with an empty cache, which leaves no clip to reuse.
    Json cache = c.opciones.force_rescan ? Json::object() : _cache_escenas_leer(c.output_dir);
    auto& e = _save_state();
    std::lock_guard lk(e.cerrojo);
    e.cache_escenas = std::move(cache);
  }

  c.reusados.clear();
  if (!c.new_videos.empty()) {
    Json& cache = c.cache();
    for (const auto& v : c.new_videos) {
      const std::string k = v.string();
      if (_cache_escenas_sirve(cache.contains(k) ? cache[k] : Json(nullptr), v)) c.reusados.push_back(v);
    }
    for (const auto& v : c.reusados) {
      const std::string k = v.string();
      // Filled here just as a finished read would fill it, so later phases do not distinguish
      // reused clips from new ones.
      c.scene_map[k] = filas::Metraje(cache[k]).escenas_guardadas();
      const Json meta = cache[k].contains("meta") ? cache[k]["meta"] : Json(nullptr);
      c.meta_map[k] = meta.is_object() && !meta.empty() ? meta : Json::object();
      // Brings back the curve and series measured with those scenes, when the store still has them
      // for the unchanged file.
      if (c.servicios.piezas.pasada_cargar) c.servicios.piezas.pasada_cargar(c.output_dir, k, c.servicios);
    }
    if (!c.reusados.empty())
      tprint("[cache] " + std::to_string(c.reusados.size()) + " video(s) con escenas ya detectadas — no se repiten");
    std::set<std::string> ya;
    for (const auto& v : c.reusados) ya.insert(v.string());
    std::vector<fs::path> quedan;
    // Rebuilding the list keeps the remaining clips in the order they were found.
    for (const auto& v : c.new_videos)
      if (!ya.count(v.string())) quedan.push_back(v);
    c.new_videos = quedan;
  }

  c.con_mesa = hay_mesa(c.output_dir);
  c.ultima_mesa = 0.0;
  if (c.con_mesa) {
    if (c.servicios.piezas.mesa_en_cola) {
      std::vector<std::string> textos;
      for (const auto& v : c.videos) textos.push_back(v.string());
      c.ultima_mesa = c.servicios.piezas.mesa_en_cola(c.output_dir, textos, c.fa(), c.servicios);
    } else {
      tprint("  [Mesa] sin tabla de candidatos en este motor: no se publica");
      // Turning the flag off here makes the later steps skip the table too.
      c.con_mesa = false;
    }
  }

  eventos::etapa("analizar", "escenas");
  // The share of clips that need no reading, where the progress bar starts: 10 clips with 4 new
  // ones give 0.6. The divisor is at least 1.
  c.previo = static_cast<double>(c.videos.size() - c.new_videos.size()) / std::max<size_t>(1, c.videos.size());
  c.n_detect = 0;
  if (!c.new_videos.empty()) {
    // The smallest of three limits: 12 clips, 8 cores and room in memory for 5 readers give 5.
    c.n_detect = std::min<long long>({static_cast<long long>(c.new_videos.size()), c.cpu_count,
                                      _tope_por_memoria(c.new_videos)});
    tprint("PHASE 1 — Scene detection: " + std::to_string(c.new_videos.size()) + " videos × " +
           std::to_string(c.n_detect) + " workers");
  } else {
    tprint("PHASE 1 — nada nuevo que detectar.");
  }
}

namespace {

// Every reader of a clip (orientation, the single read, its viewer copy, the media index, the
// rows) takes its probe from one ffprobe run per file, run here for all clips at once.
void sondear_nuevos(const Corrida& c) {
  std::vector<std::string> rutas;
  for (const auto& v : c.new_videos) rutas.push_back(v.string());
  medios::adelantar_sondeos(rutas, static_cast<int>(std::max<long long>(1, c.cpu_count)));
}

// The clips' entries in the table's queue file: their recording start and length, when known.
class ColaMeta {
 public:
  explicit ColaMeta(const fs::path& output_dir) {
    try {
      cola_ = herramientas::leer_json(output_dir / COLA_META);
      if (!cola_.is_object()) cola_ = Json::object();
    } catch (const std::exception&) {
      // The queue file only improves order and estimates, so a missing or damaged one is not an
      // error: start and length are then unknown for every clip.
      cola_ = Json::object();
    }
  }

  Json entrada(const fs::path& v) const {
    const std::string k = v.string();
    return cola_.contains(k) && cola_[k].is_object() ? cola_[k] : Json::object();
  }
  std::optional<double> hora(const fs::path& v) const {
    return herramientas::numero(filas::Metraje(entrada(v)).inicio_guardado());
  }
  std::optional<double> duracion(const fs::path& v) const {
    const Json e = entrada(v);
    return filas::Metadatos(e).duracion();
  }

 private:
  Json cola_ = Json::object();
};

// The new clips in the order they are handed out: the longest first (as many as half the readers,
// one at least), then the others by recording start (those without one last) and path.
struct Entrega {
  std::vector<fs::path> orden;
  std::vector<fs::path> largos;
};

// With four readers the two longest clips go first: lengths 10, 50, 20, 40, 30 in recording order
// give 50, 40, 10, 20, 30. A long clip started last would keep one reader busy after the others
// had finished. An unknown length counts as 0.
Entrega orden_de_entrega(const Corrida& c, const ColaMeta& cola) {
  auto dur = [&](const fs::path& v) { return cola.duracion(v).value_or(0.0); };
  std::vector<fs::path> orden = c.new_videos;
  std::stable_sort(orden.begin(), orden.end(), [&](const fs::path& x, const fs::path& y) {
    const auto hx = cola.hora(x), hy = cola.hora(y);
    // Comparing first by whether a start is known keeps the order consistent, which the sort
    // requires; the path settles ties, so repeated runs agree.
    if (hx.has_value() != hy.has_value()) return hx.has_value();
    if (hx && hy && *hx != *hy) return *hx < *hy;
    return x.generic_string() < y.generic_string();
  });
  std::vector<fs::path> largos = orden;
  std::stable_sort(largos.begin(), largos.end(), [&](const fs::path& x, const fs::path& y) { return dur(x) > dur(y); });
  // Half of one reader rounds down to 0, so at least one clip is taken, and no more than there
  // are.
  largos.resize(std::min<size_t>(largos.size(), std::max(1, c.n_detect / 2)));
  std::vector<fs::path> resto;
  std::set<std::string> en_largos;
  for (const auto& v : largos) en_largos.insert(v.string());
  for (const auto& v : orden)
    if (!en_largos.count(v.string())) resto.push_back(v);
  orden = largos;
  orden.insert(orden.end(), resto.begin(), resto.end());
  return {orden, largos};
}

// With RUVO_HILOS_LARGOS=1 (and more than one reader) the three longest clips decode on 4, 3 and 3 threads.
void hilos_de_los_largos(AjustesPasada& ajustes, const std::vector<fs::path>& largos, int n_detect) {
  if (config::interruptor("RUVO_HILOS_LARGOS") && n_detect > 1) {
    const int hilos[] = {4, 3, 3};
    for (size_t i = 0; i < largos.size() && i < 3; ++i) ajustes.hilos[largos[i].string()] = hilos[i];
  }
}

// The clips' places in the published table (mesa.json's files), by path; none when there is no table.
std::map<std::string, long long> filas_de_mesa(const Corrida& c) {
  std::map<std::string, long long> idx;
  if (c.con_mesa) {
    try {
      const Json m = herramientas::leer_json(c.output_dir / "mesa.json");
      long long i = 0;
      // The position in the list is the clip's number in progress events, so it must follow the
      // file's order.
      for (const auto& a : filas::mesa::archivos_exigidos(m)) idx[a.at("ruta").get<std::string>()] = i++;
    } catch (const std::exception&) {
      // A failure halfway clears the partial map: clips then send no row events, and the reads go
      // on.
      idx.clear();
    }
  }
  return idx;
}

// Handed out in `orden`, but the reads that start together go dearest first, and share the
// decoding threads in proportion to their costs, so that equal clips end together rather than the
// first child to start taking the most threads and the others ending late, alone on a few cores.
// The results keep `orden`.
std::vector<fs::path> reparto_de_lecturas(const Corrida& c, const std::vector<fs::path>& orden, const ColaMeta& cola,
                                          AjustesPasada& ajustes) {
  // Costs are remembered by path because each one may need a probe, and the first clips are asked
  // for twice: once by _reparto to sort them, once below to share the threads.
  std::map<std::string, double> costos;
  auto costo = [&](const fs::path& v) {
    auto [it, nuevo] = costos.try_emplace(v.string(), 0.0);
    if (nuevo) it->second = _costo_lectura(v, cola.duracion(v).value_or(0.0));
    return it->second;
  };
  const std::vector<fs::path> reparto = _reparto(orden, c.n_detect, costo);
  // The same count that _reparto sorts, so the thread shares belong to exactly the clips that
  // start together.
  const size_t tanda = std::min(reparto.size(), static_cast<size_t>(std::max(1, c.n_detect)));
  std::vector<double> de_la_tanda;
  for (size_t i = 0; i < tanda; ++i) de_la_tanda.push_back(costo(reparto[i]));
  // try_emplace leaves alone the counts already set by hilos_de_los_largos. Without a result, the
  // reader chooses its own thread count for the other clips.
  if (const auto h = pasada::hilos_en_tanda(de_la_tanda))
    for (size_t i = 0; i < tanda; ++i) ajustes.hilos.try_emplace(reparto[i].string(), (*h)[i]);
  return reparto;
}

// The progress estimate of the reads, started now in `reparto`'s order.
FrenteEscenas frente_de(const Corrida& c, const std::vector<fs::path>& reparto, const ColaMeta& cola) {
  // Takes the order in which the jobs are submitted, not the one used for the results, since the
  // estimate has to follow the clips actually being read.
  std::vector<std::string> orden_txt;
  std::map<std::string, std::optional<double>> duraciones;
  for (const auto& v : reparto) {
    orden_txt.push_back(v.string());
    duraciones[v.string()] = cola.duracion(v);
  }
  return FrenteEscenas(orden_txt, c.n_detect, duraciones, ahora_s());
}

// The read's own settings: the grid step, the proxies folder, the people read beside it.
void ajustes_de_la_pasada(const Corrida& c, const Piezas& pz, AjustesPasada& ajustes) {
  ajustes.paso = pz.paso_carpeta ? std::optional<double>(pz.paso_carpeta(c.output_dir)) : std::nullopt;
  ajustes.proxies = c.output_dir / "proxies";
  ajustes.espera = c.output_dir;
  ajustes.servicios = std::make_shared<const ServiciosAnalisis>(c.servicios);
  if (hay_personas_de_fondo(c.servicios)) {
    std::vector<std::string> reusados;
    for (const auto& v : c.reusados) reusados.push_back(v.string());
    // Reused clips are passed along because they are not read again and would not reach this work
    // through a read.
    ajustes.personas = _personas_de_la_lectura(c.output_dir, reusados, c.servicios.curvas);
  } else if (config::personas_analisis()) {
    tprint("  [Personas] sin detector de personas de fondo en este motor: se saltea");
  }
  // Comes last, because it receives the settings already complete.
  if (pz.preparar_pasada) pz.preparar_pasada(ajustes);
}

// A clip's audio work starts with its read, on two threads beside the reads: its audience
// reactions, and its clock envelope when the clocks are set automatically (two cameras or more).
// It reads only the sound and takes little CPU: started with the read, it ends with the reads
// rather than after the last of them. The threads start here when there is such work.
std::function<void(const std::string&)> audio_de_la_lectura(Corrida& c) {
  // Counts distinct cameras, not clips: one camera has no other clock to be compared with, so its
  // envelopes are not measured ahead.
  std::set<std::string> camaras;
  for (const auto& [_, cam] : c.camera_id_map.items())
    if (cam.is_string()) camaras.insert(cam.get<std::string>());
  const bool envolventes = camaras.size() >= 2 && relojes_automaticos(c);
  const auto adelantar = c.servicios.reacciones.adelantar;
  if (adelantar || envolventes) c.audio_de_fondo = std::make_shared<plataforma::Fondo>(2);
  // (huellas_audio.npz is written only by the clock step, after the reads)
  const auto guardadas = envolventes ? std::make_shared<const std::set<std::string>>(envolventes_guardadas(c.output_dir))
                                     : nullptr;
  const relojes::FuenteEnvolvente medir = c.servicios.relojes.audio.envolvente_clip;
  // Called from the reader threads as each clip begins. It holds the Corrida by reference and so
  // must not outlive it; the jobs it sends copy the path and the folder, since they may still run
  // after the call returns.
  return [&c, adelantar, guardadas, medir](const std::string& ruta) {
    if (!c.audio_de_fondo || plataforma::interrupcion_pendiente()) return;
    if (adelantar) c.audio_de_fondo->enviar([ruta, salida = c.output_dir, f = adelantar] { f(ruta, salida); });
    if (guardadas) c.audio_de_fondo->enviar([ruta, guardadas, medir] { adelantar_envolvente(ruta, *guardadas, medir); });
  };
}

// The reads of `reparto` on n_detect threads, each clip taken as it ends: its scenes and metadata
// into the run's maps and the scene cache (saved every few clips and with each table update), one
// console line. A pause or stop keeps the reads already finished.
void leer_en_paralelo(Corrida& c, const Piezas& pz, const std::vector<fs::path>& reparto, const AjustesPasada& ajustes,
                      FrenteEscenas& frente, const std::map<std::string, long long>& idx,
                      const std::function<void(const std::string&)>& audio) {
  long long p1_done = 0;
  const long long total = static_cast<long long>(c.new_videos.size());
  // Declared before the pool, so it is released only after the reading threads have been joined.
  config::Decodificando dec(c.n_detect);
  PoolHilos<DeteccionVideo> pool(c.n_detect);
  std::map<size_t, fs::path> futs;
  std::set<size_t> pendientes;
  for (const auto& v : reparto) {
    const std::string k = v.string();
    // The path is captured by value because the loop variable is gone when the job runs; `pz` and
    // `audio` outlive the pool. The audio work is sent first, so it runs beside the read instead
    // of after it.
    const size_t id = pool.enviar([k, &pz, &audio]() -> DeteccionVideo {
      if (!pz.detectar) throw std::runtime_error("sin detector de escenas");
      audio(k);
      return pz.detectar(k);
    });
    futs[id] = v;
    pendientes.insert(id);
  }
  // Clips in progress add their estimated fractions to the finished count, so the bar moves
  // between completions.
  auto vivos = [&] {
    double parcial = 0;
    for (const auto& [v, p] : frente.en_curso(ahora_s())) {
      parcial += p;
      if (idx.count(v)) eventos::clip(idx.at(v), "analizando", p);
    }
    eventos::progreso(p1_done, total, "videos", c.previo, parcial);
  };
  // Runs on the calling thread, one clip at a time, so the scene and metadata maps need no lock;
  // the scene cache belongs to the shared save state and is written under its mutex. The clip is
  // counted before its result is taken, so failed reads also move the progress forward.
  auto un_video = [&](size_t id) {
    ++p1_done;
    const fs::path v = futs[id];
    frente.termino(v.string(), ahora_s());
    if (idx.count(v.string())) eventos::clip(idx.at(v.string()), "cola");
    eventos::detalle(v.filename().string());
    const double pct = static_cast<double>(p1_done) / total * 100;
    const std::string cabeza = "  [" + derecha(p1_done, 3) + "/" + std::to_string(total) + "] " + fmt("%5.1f", pct) + "%  ";
    try {
      DeteccionVideo d = pool.tomar(id);
      // Stored before the scene cache gets its entry: a later run that finds the scenes there then
      // looks for the curve and series in this store.
      if (pz.pasada_guardar) pz.pasada_guardar(c.output_dir, d.ruta);
      if (ajustes.personas) _personas_del_clip(d.ruta, curva_de(d.ruta));
      c.scene_map[d.ruta] = d.escenas;
      c.meta_map[d.ruta] = d.meta;
      Json entrada = _sello(d.ruta);
      filas::MetrajeEditable(entrada).fijar_escenas(d.escenas);
      entrada["meta"] = d.meta;
      // Records the reading settings beside the scenes they produced.
      entrada["receta"] = c.recetas["lectura"];
      Json& cache = c.cache();
      {
        std::lock_guard lk(_save_state().cerrojo);
        cache[d.ruta] = entrada;
      }
      // The cache is saved before the table is published, even between the regular saves, because
      // publicar_mesa is given only the output folder and the services.
      const bool mesa_ya = c.con_mesa && (ahora_s() - c.ultima_mesa >= MESA_CADA);
      if (p1_done % CADA_CUANTO_GUARDAR == 0 || mesa_ya) _cache_escenas_guardar(c.output_dir, cache);
      if (mesa_ya && pz.publicar_mesa) c.ultima_mesa = pz.publicar_mesa(c.output_dir, c.servicios);
      tprint(cabeza + fs::path(d.ruta).filename().string() + " (" + std::to_string(d.escenas.size()) + " escenas)");
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      plataforma::relanzar_agotado();  // the run fails; the clip keeps no row
      // The failed clip enters neither map nor the cache, so the later clip phases pass over it
      // and the other reads continue.
      tprint(cabeza + "[ERROR] " + v.filename().string() + ": " + e.what());
    }
  };
  try {
    vivos();
    while (!pendientes.empty()) {
      // Waits at most half a second, which also bounds how long a pause goes unnoticed and how old
      // the progress shown can be.
      for (size_t id : pool.esperar(0.5)) {
        pendientes.erase(id);
        un_video(id);
      }
      plataforma::comprobar_interrupcion();
      vivos();
    }
  } catch (const plataforma::Interrupcion&) {
    // Videos whose reading finished are kept for the save; the others are read again.
    pool.cerrar();
    plataforma::SinInterrupcion sin;
    for (size_t id : pool.esperar(0.0)) {
      try {
        un_video(id);
      } catch (...) {
      }
    }
    throw;
  }
  pool.cerrar();
}

// The scene reads of the clips not analysed yet, with what they hand on: the scenes, the metadata
// and the scene cache, in the order the clips were handed out.
void leer_escenas_nuevas(Corrida& c, const Piezas& pz) {
  // The probes come first, since the cost estimates behind the order and the thread shares use
  // them.
  sondear_nuevos(c);
  const ColaMeta cola(c.output_dir);
  const Entrega entrega = orden_de_entrega(c, cola);
  AjustesPasada ajustes;
  hilos_de_los_largos(ajustes, entrega.largos, c.n_detect);
  const auto idx = filas_de_mesa(c);
  const std::vector<fs::path> reparto = reparto_de_lecturas(c, entrega.orden, cola, ajustes);
  // Built just before the reads, as its clock starts here.
  FrenteEscenas frente = frente_de(c, reparto, cola);
  ajustes_de_la_pasada(c, pz, ajustes);

  if (!pz.detectar) etapa_salteada("Escenas", "sin detector de cortes de escena en este motor");
  const auto audio = audio_de_la_lectura(c);
  leer_en_paralelo(c, pz, reparto, ajustes, frente, idx, audio);
  // The clips in the order they were handed out (what one reader gives), not the order they
  // finished in: the rows, and whatever walks them, come out the same run after run.
  for (Json* m : {&c.scene_map, &c.meta_map, &c.cache()}) en_orden_de(*m, entrega.orden);
  // Stores the final order and the clips finished since the last periodic save.
  _cache_escenas_guardar(c.output_dir, c.cache());
  long long escenas = 0;
  for (const auto& [_, l] : c.scene_map.items()) escenas += static_cast<long long>(l.size());
  tprint("  → " + std::to_string(escenas) + " escenas detectadas en " + std::to_string(c.new_videos.size()) +
         " videos nuevos");
  tprint("");
}

}  // namespace

void fase_escenas(Corrida& c) {
  tprint(std::string(50, '-'));
  const Piezas& pz = c.servicios.piezas;
  if (!c.new_videos.empty()) leer_escenas_nuevas(c, pz);

  // Works on new and reused clips together, because a clip's rotation is judged against the rest
  // of its camera, and runs before the curve stage, which receives the corrected metadata.
  for (const auto& cambio : rotar_por_camara(c.meta_map))
    tprint("  [Rotation] " + fs::path(cambio.ruta).filename().string() + ": " + std::to_string(cambio.antes) + "° → " +
           std::to_string(cambio.despues) + "° (según el resto de la cámara)");

  if (hay_etapa_curvas(c.servicios)) {
    const auto vids = pz.etapa_curvas(c.output_dir, c.fa(), c.scene_map, c.meta_map, c.servicios);
    if (hay_personas_de_fondo(c.servicios)) pz.personas_de_fondo(c.output_dir, vids, c.servicios);
  } else if (!c.scene_map.empty()) {
    etapa_salteada("Curvas", "sin medición de curvas por clip en este motor");
  }
  // Comes after the curve stage, and only when this run made reads.
  if (!c.new_videos.empty() && pz.reiniciar_pasada) pz.reiniciar_pasada();
}

namespace {

// The audience's reactions in every file's sound (applause, laughter, cheering), into `c.audio_map`.
void medir_reacciones(Corrida& c, const ServiciosReacciones& reacciones) {
  if (reacciones.medir) {
    eventos::etapa("analizar", "audio");
    tprint("PHASE 1.5 — Reacciones de audio: " + std::to_string(c.scene_map.size()) + " archivos");
    tprint(std::string(50, '-'));
    std::vector<std::string> rutas;
    // Clips with a finished row are not in the scene map, so their sound is not measured again.
    for (const auto& [k, _] : c.scene_map.items()) rutas.push_back(k);
    c.audio_map = reacciones.medir(rutas, c.output_dir, [](long long d, long long n, const std::string& nombre) {
      tprint("  [" + derecha(d, 3) + "/" + std::to_string(n) + "] " + nombre);
    });
    long long n_ev = 0;
    for (const auto& [_, l] : c.audio_map.items()) n_ev += l.is_array() ? static_cast<long long>(l.size()) : 0;
    tprint("  → " + std::to_string(n_ev) + " reacciones detectadas (aplausos, risas, griterío)");
    tprint("");
  } else {
    etapa_salteada("Reacciones", "sin detector de reacciones del público en este motor");
  }
}

}  // namespace

void fase_calidad(Corrida& c) {
  const Piezas& pz = c.servicios.piezas;
  c.audio_map = Json::object();
  // Every clip came from the cache or failed, so there is nothing to measure; the reaction map has
  // already been emptied for the later phases.
  if (c.scene_map.empty()) return;

  // What the background has not started is measured here, on more threads.
  if (c.audio_de_fondo) c.audio_de_fondo->descartar();
  const ServiciosReacciones reacciones = c.servicios.reacciones;
  medir_reacciones(c, reacciones);

  MapaCalidad inicial;
  // Records kept from a paused run count only for clips still being processed. The key is the path
  // with the scene's index, so a clip can resume in the middle.
  for (auto& [clave, reg] : _calidad_parcial_leer(c.output_dir))
    if (c.scene_map.contains(clave.first)) inicial[clave] = reg;
  const long long R = static_cast<long long>(inicial.size());
  auto& e = _save_state();
  {
    std::lock_guard lk(e.cerrojo);
    e.calidad = std::move(inicial);
  }

  struct Tarea {
    std::string ruta;
    Json escena;
    Json eventos;
  };
  std::vector<Tarea> tareas;
  for (const auto& [ruta, lista] : c.scene_map.items()) {
    for (const auto& esc : lista) {
      const long long si = filas::Escena(esc).indice_exigido_o_cero();
      if (e.calidad->count({ruta, si})) continue;
      const Json evs = c.audio_map.contains(ruta) ? c.audio_map[ruta] : Json::array();
      const double ini = esc.value("start_sec", 0.0), fin = esc.value("end_sec", 0.0);
      // Each scene carries only the reactions that touch it, chosen by the service's own function
      // or, failing that, by overlap.
      tareas.push_back({ruta, esc, reacciones.eventos_en ? reacciones.eventos_en(evs, ini, fin) : eventos_solapados(evs, ini, fin)});
    }
  }
  if (R > 0) tprint("[cache] " + std::to_string(R) + " escena(s) ya medidas antes de la pausa — se saltean.");
  if (!pz.medir_escena) {
    etapa_salteada("Calidad", "sin medición de calidad por escena en este motor");
    return;
  }
  const long long T = static_cast<long long>(tareas.size());
  const double p_videos = static_cast<double>(c.cached_hits) / std::max<size_t>(1, c.videos.size());
  // Starts the bar where the work really stands: with 4 of 10 clips cached, 30 scenes kept and 90
  // to measure, it is 0.4 + 0.6 * 30 / 120 = 0.55.
  const double previo_q = p_videos + (1 - p_videos) * R / std::max<long long>(1, R + T);
  // No more threads than scenes, and one even when no scene is left.
  const int n_frame = static_cast<int>(std::max<long long>(1, std::min<long long>(T, config::trabajadores())));
  eventos::etapa("analizar", "calidad");
  tprint("PHASE 2 — Frame + highlight analysis: " + std::to_string(T) + " escenas × " + std::to_string(n_frame) + " workers");
  tprint(std::string(50, '-'));

  auto cam = [&](const std::string& ruta) {
    // A clip without an assigned camera is counted under its folder's name.
    if (c.camera_id_map.contains(ruta)) return c.camera_id_map[ruta].get<std::string>();
    return fs::path(ruta).parent_path().filename().string();
  };
  std::map<std::string, long long> por_cam, hecho_cam;
  for (const auto& t : tareas) ++por_cam[cam(t.ruta)];
  long long done = 0;
  // About ten lines over the phase: 250 scenes report every 25, while fewer than 20 report each
  // one. The last is reported in any case.
  const long long report_step = std::max<long long>(1, T / 10);

  // Shows the latest preview and updates the counters. The preview may come from another clip than
  // the one just finished, so its camera, rotation and shape are looked up by the path it carries,
  // not by `vp`.
  auto avance = [&](const std::string& vp) {
    eventos::detalle(fs::path(vp).filename().string());
    if (auto v = pz.ultima_vista()) {
      const std::string ruta = v->campos.value("ruta", "");
      const Json m = c.meta_map.contains(ruta) ? c.meta_map[ruta] : Json::object();
      const int rot = static_cast<int>(filas::Metadatos(m).rotacion().value_or(0));
      // Stays empty unless both sizes are non-zero numbers; 1920 by 1080 gives 1.7778.
      std::optional<double> aspecto;
      if (m.contains("width") && m.contains("height") && m["width"].is_number() && m["height"].is_number() &&
          m["height"].get<double>() != 0 && m["width"].get<double>() != 0)
        aspecto = redondear(m["width"].get<double>() / m["height"].get<double>(), 4);
      Json campos = {{"camara", cam(ruta)}, {"rot", rot}};
      for (const auto& [k, x] : v->campos.items())
        if (k != "caras") campos[k] = x;
      // Face boxes were measured on the unrotated picture, so they are turned with it; the raw
      // ones were left out of the copy above.
      campos["caras"] = eventos::girar_cajas(v->campos.value("caras", Json::array()), rot);
      // The followed clip feeds the main view; otherwise the picture may go to the mosaic, without
      // its quality fields, so one preview is sent to one place at most.
      if (eventos::quiere_vista() && eventos::seguir(ruta)) {
        eventos::vista(v->imagen, rot, aspecto, campos);
      } else if (eventos::quiere_mosaico(ruta)) {
        campos.erase("calidad");
        eventos::vista_mosaico(v->imagen, ruta, rot, aspecto, campos);
      }
    }
    eventos::progreso(done, T, "escenas", previo_q);
    const std::string cc = cam(vp);
    const long long h = ++hecho_cam[cc];
    const long long tot = por_cam[cc];
    // Limits camera events to about twenty: 100 scenes send one every 5, fewer than 40 send one
    // each time, and the last is sent in any case.
    if (h == tot || h % std::max<long long>(1, tot / 20) == 0) eventos::camara(cc, h, tot);
  };

  PoolHilos<Json> pool(n_frame);
  std::map<size_t, size_t> futs;
  for (size_t i = 0; i < tareas.size(); ++i) {
    const Tarea t = tareas[i];
    // The job holds its own copy of the task; the map leads from the job's id back to the scene
    // when the result arrives.
    futs[pool.enviar([t, &pz, &c] { return pz.medir_escena(t.ruta, t.escena, t.eventos, c.servicios); })] = i;
  }
  size_t pendientes = tareas.size();
  // Waits for the measurements under way and stores the successful ones; those cancelled by the
  // pause throw when taken and are skipped, which leaves them without a record to be measured
  // later.
  auto guardar_medidas = [&] {
    // Scenes measured before a pause are kept for the save.
    pool.cerrar();
    plataforma::SinInterrupcion sin;
    for (size_t id : pool.esperar(0.0)) {
      const Tarea& t = tareas[futs[id]];
      try {
        Json reg = pool.tomar(id);
        std::lock_guard lk(e.cerrojo);
        (*e.calidad)[{t.ruta, filas::Escena(t.escena).indice_exigido_o_cero()}] = std::move(reg);
      } catch (...) {
      }
    }
  };
  while (pendientes > 0) {
    if (plataforma::interrupcion_pendiente()) {
      // The save must come first, because the next call throws and leaves the function.
      guardar_medidas();
      plataforma::comprobar_interrupcion();
    }
    for (size_t id : pool.esperar(0.5)) {
      --pendientes;
      const Tarea& t = tareas[futs[id]];
      try {
        Json reg = pool.tomar(id);
        {
          std::lock_guard lk(e.cerrojo);
          (*e.calidad)[{t.ruta, filas::Escena(t.escena).indice_exigido_o_cero()}] = std::move(reg);
        }
        ++done;
        avance(t.ruta);
        if (done % report_step == 0 || done == T) {
          tprint("  [" + derecha(done, 4) + "/" + std::to_string(T) + "] " + fmt("%5.1f", static_cast<double>(done) / T * 100) +
                 "% completado…");
        }
      } catch (const std::exception& ex) {
        plataforma::relanzar_interrupcion();
        // A failed scene counts as done, so the total is still reached, but it leaves no quality
        // record.
        ++done;
        avance(t.ruta);
        tprint(std::string("  [ERROR] escena: ") + ex.what());
      }
    }
  }
  pool.cerrar();
}

// The last four phases also run for photos alone or with every clip cached; only the two that read
// clips depend on there being videos.
void correr(const OpcionesAnalisis& opciones, const ServiciosAnalisis& servicios) {
  Corrida c;
  c.opciones = opciones;
  c.servicios = servicios;
  preparar(c);
  descubrir(c);
  if (!c.videos.empty()) {
    fase_escenas(c);
    fase_calidad(c);
  }
  fase_filas(c);
  fase_relojes(c);
  fase_transcripcion(c);
  fase_dias(c);
  resumen(c.fa(), c.opciones.verbose_timestamps);
  // The final tables are on disk: a pause in the job's later steps must not write these rows
  // over what those steps add to the files.
  auto& e = _save_state();
  std::lock_guard lk(e.cerrojo);
  // Emptying happens under the lock, after the summary, which is the last reader of the rows here.
  e.footage_analysis = Json::object();
  e.transcripts = Json::object();
}

// Wraps the run so that background people work is not left behind on an error. A pause saves first
// and then waits with interruptions held off; other failures only wait; both are passed on to the
// caller. After a normal end it waits too, unless `personas_de_fondo` is set, in which case it
// returns while that work may still be running.
void analizar(const OpcionesAnalisis& opciones, const ServiciosAnalisis& servicios, bool personas_de_fondo) {
  try {
    correr(opciones, servicios);
  } catch (const plataforma::Interrupcion&) {
    // Before preparar has filled the state there is nothing to save.
    if (_save_state().activo) guardar_por_pausa();
    if (servicios.piezas.esperar_personas) {
      plataforma::SinInterrupcion sin;
      servicios.piezas.esperar_personas({}, true, false);
    }
    throw;
  } catch (...) {
    if (servicios.piezas.esperar_personas) servicios.piezas.esperar_personas({}, true, false);
    throw;
  }
  if (!personas_de_fondo && servicios.piezas.esperar_personas) servicios.piezas.esperar_personas({}, false, false);
}

// A relative decoding cost: seconds times frames per second times pixels, plus a fixed 1280 x 720
// per frame. A minute of 1920 x 1080 at 30 gives 1800 * (2073600 + 921600), about 5.4 billion; in
// HEVC the factor 1.35 makes it about 6.7. When the probe fails, that size and rate are assumed.
// With no known length the cost is 0, which puts the clip last among those starting together.
double _costo_lectura(const fs::path& v, double dur) {
  constexpr double kFijo = 1280.0 * 720.0;
  double px = 1920.0 * 1080.0, fps = 30.0, factor = 1.0;
  try {
    if (const auto s = medios::sondeo(v.string())) {
      const Json video = medios::video_de(s->doc);
      const double w = static_cast<double>(medios::entero_de(video.value("width", Json())));
      const double h = static_cast<double>(medios::entero_de(video.value("height", Json())));
      if (w > 0 && h > 0) px = w * h;
      double f = medios::tasa_cuadros(video.value("avg_frame_rate", Json()));
      // The average rate is preferred, then the nominal one; when neither lies between 0 and 1000
      // the assumed 30 stays.
      if (!(f > 0 && f < 1000)) f = medios::tasa_cuadros(video.value("r_frame_rate", Json()));
      if (f > 0 && f < 1000) fps = f;
      if (video.value("codec_name", std::string()) == "hevc") factor = 1.35;
      // The caller's length wins; the probe's fills in only when none was known.
      if (!(dur > 0)) dur = medios::dur_video(s->doc);
    }
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception&) {
  }
  return std::max(dur, 0.0) * fps * (px * factor + kFijo);
}

// Sorts only the first `n` clips, dearest first, and leaves the rest in place: costs 5, 9, 7, 20
// with three readers become 9, 7, 5, 20. The 20 is not moved forward, because it does not start
// with the others. Equal costs keep their order.
std::vector<fs::path> _reparto(std::vector<fs::path> orden, int n,
                               const std::function<double(const fs::path&)>& costo) {
  const size_t tanda = std::min<size_t>(orden.size(), static_cast<size_t>(std::max(1, n)));
  std::vector<std::pair<double, fs::path>> primeros;
  // Each cost is computed once here, before the sort, so the comparisons do not call `costo`
  // again.
  for (size_t i = 0; i < tanda; ++i) primeros.emplace_back(costo(orden[i]), orden[i]);
  std::stable_sort(primeros.begin(), primeros.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  for (size_t i = 0; i < tanda; ++i) orden[i] = std::move(primeros[i].second);
  return orden;
}

}  // namespace ostrival
