/*
 * Measures people on view frames in the background and writes them into the stored curves. Frames
 * announced by avisar_vista may be sent to worker processes while the read goes on; `clip` then
 * queues a finished folder, adopting the early batches that match, and `escribir` collects the
 * results in queue order, saves in groups and closes the stage. If the pool fails, the stage
 * switches for good to measuring in this process. `cerrojo_` guards the pool, the queue and the
 * early batches, while `g_aviso_m` guards the pointer to the stage that receives announcements.
 */
#include "curvas/personas_fondo.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <numeric>
#include <thread>

#include <opencv2/core.hpp>

#include "config/interruptores.h"
#include "config/potencia.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "medios/rotaciones.h"
#include "plataforma/interrupcion.h"
#include "quibrano/piscina.h"
#include "config/tablas.h"
#include "curvas/medir.h"
#include "curvas/temporales.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/tablas_perfil.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;

// The frame number is the file's stem, so "000120.jpg" gives 120. The limit of 12 digits keeps
// std::stoll within range; a stem that is empty, longer or not all digits throws.
long long indice_vista(const std::string& nombre) {
  const std::string s = fs::path(nombre).stem().string();
  if (s.empty() || s.size() > 12 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw std::invalid_argument("cuadro de vista sin número: " + nombre);
  return std::stoll(s);
}

using herramientas::Json;

// An unread frame travels as null and a frame without people as an empty array, so [null,[]] keeps
// the two cases apart across the process boundary. Order is kept, since results are matched to
// frames by position.
std::string codificar_resultados(const std::vector<ResultadoVista>& rs) {
  Json a = Json::array();
  for (const auto& r : rs) {
    if (!r) {
      a.push_back(nullptr);
      continue;
    }
    Json cajas = Json::array();
    for (const auto& c : *r) cajas.push_back(Json::array({c[0], c[1], c[2], c[3]}));
    a.push_back(std::move(cajas));
  }
  return herramientas::volcar(a, herramientas::kFormaCompacta);
}

std::vector<ResultadoVista> decodificar_resultados(const std::string& bytes) {
  std::vector<ResultadoVista> r;
  for (const Json& x : herramientas::cargar(bytes)) {
    if (x.is_null()) {
      r.emplace_back(std::nullopt);
      continue;
    }
    CajasVista cajas;
    for (const Json& c : x) cajas.push_back({c[0].get<double>(), c[1].get<double>(), c[2].get<double>(), c[3].get<double>()});
    r.emplace_back(std::move(cajas));
  }
  return r;
}

// A worker's threads per batch, set by its initialiser.
std::atomic<int> g_hilos{1};

std::vector<ResultadoVista> medir_lote(const std::vector<std::string>& lote, int hilos, bool borrar,
                                       const ostrival::ObtenerDetector& detector, const MedidaVista& medida = {});

// The stage that takes the read's view frames.
std::mutex g_aviso_m;
// The weak pointer does not keep the stage alive. The raw pointer beside it is only compared,
// never followed: inside the stage's destructor the weak pointer has already expired and could not
// tell whose registration this is.
std::weak_ptr<PersonasDeFondo> g_aviso;
const PersonasDeFondo* g_aviso_de = nullptr;

// Building the static object below registers the initialiser by name; _nacer later passes that
// name and the argument this lambda parses.
struct RegistroInicio {
  RegistroInicio() {
    plataforma::registrar_inicializador(INICIO_PERSONAS, [](const std::string& arg) {
      // "<threads>\n" and the rotation table's bytes.
      const std::size_t fin = arg.find('\n');
      // Only the first newline separates the two parts, so the table's bytes may contain newlines
      // of their own.
      if (fin == std::string::npos) throw std::invalid_argument("inicio de personas sin hilos");
      quibrano::wp_worker_init(quibrano::decodificar_rotaciones(arg.substr(fin + 1)));
      // The batch's frames are the worker's threads; OpenCV's own pool would only add more.
      g_hilos = std::max(1, std::stoi(arg.substr(0, fin)));
      cv::setNumThreads(1);
      // Each view's large buffers (its picture, the pyramid's levels and histograms) come from the
      // heap and are used again for the next view, not mapped and faulted in anew every time.
      ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
      ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
      // Behind the read and the engine's own work; a refusal leaves the worker as it is.
      errno = 0;
      (void)::nice(NICE_PERSONAS);
    });
  }
} g_inicio;

}  // namespace

// The two batch tasks differ in who deletes the frames: the worker does for a queued batch, while
// an early batch leaves its files, because `clip` must still find them in the folder. The third
// task just makes the worker obtain its detector ahead of the first batch.
void registrar_tareas_personas(const ostrival::ObtenerDetector& detector) {
  plataforma::registrar_tarea(TAREA_PERSONAS_LOTE, [detector](const std::string& carga) {
    return codificar_resultados(
        medir_lote(herramientas::cargar(carga).get<std::vector<std::string>>(), g_hilos.load(), true, detector));
  });
  plataforma::registrar_tarea(TAREA_PERSONAS_ANTICIPO, [detector](const std::string& carga) {
    return codificar_resultados(
        medir_lote(herramientas::cargar(carga).get<std::vector<std::string>>(), g_hilos.load(), false, detector));
  });
  plataforma::registrar_tarea(TAREA_CARGAR_DETR, [detector](const std::string&) {
    ostrival::pedir_detector(detector);
    return std::string();
  });
}

std::vector<ResultadoVista> _personas_lote(const std::vector<std::string>& lote, int hilos,
                                           const ostrival::ObtenerDetector& detector, const MedidaVista& medida) {
  return medir_lote(lote, hilos, true, detector, medida);
}

namespace {

// Results keep the order of `lote` whichever thread measures them. A given `medida` goes in turn
// on the calling thread, as does a detector that does not allow concurrent use.
std::vector<ResultadoVista> medir_lote(const std::vector<std::string>& lote, int hilos, bool borrar,
                                       const ostrival::ObtenerDetector& detector, const MedidaVista& medida) {
  std::vector<ResultadoVista> r;
  const int n = std::min<int>(hilos, static_cast<int>(lote.size()));
  if (n <= 1 || medida || !_cajas_vista_concurrentes(detector)) {
    r.reserve(lote.size());
    for (const std::string& p : lote) {
      r.push_back(medida ? medida(p) : _cajas_vista(p, detector));
      std::error_code ec;
      if (borrar) fs::remove(p, ec);
    }
    return r;
  }
  r.resize(lote.size());
  // An exception leaving a thread's function would end the process, so each one is kept in its
  // frame's slot and rethrown after the threads have finished.
  std::vector<std::exception_ptr> fallos(lote.size());
  // The shared counter hands each index to one thread, so the threads write to separate slots of
  // `r` and `fallos` and need no lock.
  std::atomic<std::size_t> siguiente{0};
  auto medir = [&] {
    for (std::size_t i; (i = siguiente++) < lote.size();) {
      try {
        r[i] = _cajas_vista(lote[i], detector);
      } catch (...) {
        fallos[i] = std::current_exception();
      }
    }
  };
  {
    // The calling thread measures too, hence n - 1 extra threads. The end of this block joins
    // them, which must happen before `fallos` and `r` are read below.
    std::vector<std::jthread> hs;
    for (int k = 1; k < n; ++k) hs.emplace_back(medir);
    medir();
  }
  // As in turn: the frames before the first failure deleted, then that failure.
  for (std::size_t i = 0; i < lote.size(); ++i) {
    if (fallos[i]) std::rethrow_exception(fallos[i]);
    std::error_code ec;
    if (borrar) fs::remove(lote[i], ec);
  }
  return r;
}

}  // namespace

void avisar_vista(const fs::path& sub, long long k, long long cada, long long cuadros, double duracion_s) {
  // The shared pointer outlives the lock on purpose: if it turns out to be the last owner, the
  // stage's destructor runs at the end of this function and takes `g_aviso_m` itself, which would
  // deadlock if it were still held.
  std::shared_ptr<PersonasDeFondo> p;
  {
    std::lock_guard g(g_aviso_m);
    p = g_aviso.lock();
  }
  if (!p) return;
  try {
    p->anticipar(sub, k, cada, cuadros, duracion_s);
  } catch (const std::exception&) {
    // Nothing handed over early: the clip's batches go when it is queued.
  }
}

// Cores divided among the processes, rounded up: 16 cores for 3 processes give (16 + 2) / 3 = 6
// threads each. The result stays between 1 and LOTE, as a batch has no use for more threads than
// frames.
int hilos_por_proceso(int procesos) {
  const int p = std::max(1, procesos);
  const int nucleos = config::tope_nucleos().value_or(config::nucleos());
  return std::clamp((nucleos + p - 1) / p, 1, LOTE);
}

PersonasDeFondo::PersonasDeFondo(fs::path carpeta, ostrival::ObtenerDetector detector, std::optional<int> workers,
                                 std::optional<int> procesos, MedidaVista medida)
    : carpeta_(std::move(carpeta)), detector_(std::move(detector)), medida_(std::move(medida)) {
  // A `workers` of 0 counts as not given. An explicit value is taken without the cap of
  // config::trabajadores that applies to `procesos` and to the default.
  if (workers && *workers != 0)
    n_ = *workers;
  else
    n_ = std::min(procesos && *procesos != 0 ? *procesos : PROCESOS_PERSONAS, config::trabajadores(1.0));
  n_ = std::max(1, n_);
}

// Unlike `cerrar`, this ends the pool but does not delete `carpeta_`.
PersonasDeFondo::~PersonasDeFondo() {
  {
    std::lock_guard g(g_aviso_m);
    if (g_aviso_de == this) {
      g_aviso.reset();
      g_aviso_de = nullptr;
    }
  }
  _apagar();
}

// Call with `cerrojo_` held. Returns true only when this call created the pool; with fewer than
// two processes, after a switch to serial or once closed there is none, and batches are measured
// in this process.
bool PersonasDeFondo::_nacer() {
  if (ex_ || n_ < 2 || serie_ || cerrado_) return false;
  plataforma::OpcionesPiscina o;
  o.procesos = n_;
  o.inicializador = plataforma::Inicializador{
      INICIO_PERSONAS,
      std::to_string(hilos_por_proceso(n_)) + "\n" + quibrano::codificar_rotaciones(medios::ROTATIONS())};
  ex_ = std::make_unique<plataforma::Piscina>(o);
  return true;
}

// Sends as many detector loads as there are workers; a refused one is ignored, since the load is
// only a head start. The stage then registers for avisar_vista, provided a shared_ptr owns it and
// this call created the pool.
void PersonasDeFondo::precalentar() {
  {
    std::lock_guard g(cerrojo_);
    if (!_nacer()) return;
    for (int i = 0; i < n_; ++i) {
      try {
        precarga_.push_back(ex_->enviar(TAREA_CARGAR_DETR, ""));
      } catch (const plataforma::ErrorPiscina&) {
      }
    }
  }
  if (auto w = weak_from_this(); !w.expired()) {
    std::lock_guard g(g_aviso_m);
    g_aviso = std::move(w);
    g_aviso_de = this;
  }
}

void PersonasDeFondo::anticipar(const fs::path& sub, long long k, long long cada, long long cuadros,
                                double duracion_s) {
  if (cerrado_ || serie_ || cada <= 0 || cuadros <= 0 || k < 0 || k % cada != 0 || sub.parent_path() != carpeta_)
    return;
  // The two seconds of margin also hold back clips just under the limit: with a minimum of 60, a
  // clip of 58 s is not sent early.
  if (config::personas_discurso() &&
      duracion_s + 2.0 >= config::PERSONAS_DISCURSO().at("min_duracion_s").get<double>())
    return;  // its voice may thin it once the read ends
  std::error_code ec;
  if (!fs::is_regular_file(ruta_vista(sub, k), ec)) return;
  const std::string nombre = sub.filename().string();
  std::lock_guard g(cerrojo_);
  // The flags are tested again under the lock, because the pool may have been shut down since the
  // first test. Early sending never creates a pool.
  if (!ex_ || serie_ || cerrado_) return;
  for (const auto& [n, _] : lotes_)
    if (n == nombre) return;
  Anticipo& a = anticipos_[nombre];
  if (!a.escritos.insert(k).second) {
    // The frame is written again (its read started over): what was sent measured the old frames.
    a = Anticipo{};
    a.escritos.insert(k);
  }
  // The batch of this frame among the view's frames 0, cada, 2 cada, ... below `cuadros`.
  const long long vistas = (cuadros + cada - 1) / cada;
  // If LOTE were 8, with `cada` 30 and 1000 frames there are 34 views. Frame 300 is view 10, so
  // its batch covers views 8 to 15; frame 990 is view 33, and its batch is the short last one, 32
  // and 33.
  const long long desde = k / cada / LOTE * LOTE, hasta = std::min(vistas, desde + LOTE);
  std::vector<std::string> rutas;
  for (long long q = desde; q < hasta; ++q) {
    // The batch goes out with whichever of its frames is announced last, so the order of
    // announcements does not matter.
    if (!a.escritos.count(q * cada)) return;
    rutas.push_back(ruta_vista(sub, q * cada).string());
  }
  // Early batches are keyed by their first path, which is also how `clip` looks them up.
  if (rutas.empty() || a.lotes.count(rutas.front())) return;
  auto m = std::make_shared<Marca>();
  m->anticipada = true;
  try {
    m->pedido.emplace(ex_->enviar(TAREA_PERSONAS_ANTICIPO, herramientas::volcar(Json(rutas), herramientas::kFormaCompacta)));
  } catch (const std::exception&) {
    // With nothing recorded in `a.lotes`, `clip` finds no early batch and sends this one itself.
    return;
  }
  std::string primera = rutas.front();
  a.lotes.emplace(std::move(primera), std::make_pair(std::move(rutas), std::move(m)));
}

// The pool is taken out under the lock but ended outside it, so other threads are not held at
// `cerrojo_` while the workers stop. Calling it again finds no pool and does nothing more.
void PersonasDeFondo::_apagar() {
  std::unique_ptr<plataforma::Piscina> ex;
  std::map<std::string, Anticipo> anticipos;
  {
    std::lock_guard g(cerrojo_);
    ex = std::move(ex_);
    precarga_.clear();
    anticipos.swap(anticipos_);
  }
  if (ex) ex->terminar();
}

// The exchange lets just the first caller print and shut the pool. `serie_` stays true, so _nacer
// creates no other pool for this stage.
void PersonasDeFondo::_abandonar(const std::string& por_que) {
  if (serie_.exchange(true)) return;
  std::cout << "  [Personas] paralelo abandonado (" << por_que << "); en serie" << std::endl;
  _apagar();
}

// Returns the frames queued and the frames found: a folder of 100 views thinned to 40 gives {40,
// 100}. A folder already queued or absent gives {0, 0}. A .jpg whose name is not a number makes it
// throw before anything is queued.
std::pair<long long, long long> PersonasDeFondo::clip(const fs::path& sub, const std::optional<std::vector<int>>& voz,
                                                      std::optional<double> paso) {
  const std::string nombre = sub.filename().string();
  {
    std::lock_guard g(cerrojo_);
    for (const auto& [n, _] : lotes_)
      if (n == nombre) return {0, 0};
  }
  std::error_code ec;
  if (!fs::is_directory(sub, ec)) return {0, 0};
  std::vector<long long> todos;
  for (fs::directory_iterator it(sub, ec), fin; !ec && it != fin; it.increment(ec))
    if (it->path().extension() == ".jpg") todos.push_back(indice_vista(it->path().filename().string()));
  // Directory order is unspecified; sorting gives the batches the ascending order that early
  // batches also have, which the comparison of path lists below relies on.
  std::sort(todos.begin(), todos.end());
  Entrada e;
  e.ks = todos;
  if (voz && paso && *paso != 0 && config::personas_discurso() && discurso_probable(voz)) {
    const int cada = config::PERSONAS_DISCURSO().at("cada_s").get<int>();
    e.cada_s = cada;
    e.ks = ralear(e.ks, *voz, *paso, cada);
  }
  // An empty series has no mean, and skipping it avoids dividing by zero; the series itself is
  // still kept below.
  if (voz && !voz->empty())
    e.voz = std::accumulate(voz->begin(), voz->end(), 0.0) / static_cast<double>(voz->size());
  if (voz) e.serie = voz;
  std::vector<std::string> rutas;
  for (long long k : e.ks) rutas.push_back(ruta_vista(sub, k).string());
  for (std::size_t i = 0; i < rutas.size(); i += LOTE)
    e.lotes.emplace_back(rutas.begin() + static_cast<long>(i),
                         rutas.begin() + static_cast<long>(std::min(rutas.size(), i + LOTE)));
  const long long n = static_cast<long long>(e.ks.size());
  std::lock_guard g(cerrojo_);
  for (const auto& [nm, _] : lotes_)
    if (nm == nombre) return {0, 0};  // queued meanwhile by another thread
  _nacer();
  auto an = anticipos_.find(nombre);
  // `e.marcas` gets one entry per batch, in the same order as `e.lotes`. A null entry means there
  // was no pool, so the batch will be measured in this process.
  for (const auto& lote : e.lotes) {
    std::shared_ptr<Marca> m;
    if (an != anticipos_.end() && !lote.empty()) {
      auto it = an->second.lotes.find(lote.front());
      // An early batch is adopted only if its whole list of paths is the same. Thinning, or a
      // frame count that differs from the announced one, changes the list, and the batch is then
      // sent afresh.
      if (it != an->second.lotes.end() && it->second.first == lote) {
        e.marcas.push_back(it->second.second);
        continue;
      }
    }
    if (ex_) {
      m = std::make_shared<Marca>();
      try {
        m->pedido.emplace(ex_->enviar(TAREA_PERSONAS_LOTE, herramientas::volcar(Json(lote), herramientas::kFormaCompacta)));
      } catch (const std::exception& ex) {
        // A refused batch does not fail the queueing: its reason waits in the mark until _cajas
        // reads it and switches the stage to serial.
        m->rechazo = herramientas::tipo_error(ex) + ": " + ex.what();
      }
    }
    e.marcas.push_back(std::move(m));
  }
  if (an != anticipos_.end()) anticipos_.erase(an);  // what the queue did not take is dropped
  total_ += n;
  lotes_.emplace_back(nombre, std::move(e));
  return {n, static_cast<long long>(todos.size())};
}

// A copy, so the caller can walk the queue without the lock; the marks are shared with the
// original entries.
std::vector<std::pair<std::string, PersonasDeFondo::Entrada>> PersonasDeFondo::lotes() const {
  std::lock_guard g(cerrojo_);
  return lotes_;
}

// Returns the boxes of one batch, from its worker when there is a usable result and otherwise by
// measuring here. `fin` is a steady-clock instant in seconds, shared by all batches.
std::vector<ResultadoVista> PersonasDeFondo::_cajas(const std::vector<std::string>& lote,
                                                    const std::shared_ptr<Marca>& marca, double fin) {
  if (cerrado_) throw Cancelado("la etapa de personas está cerrada");
  if (marca && !serie_) {
    if (!marca->rechazo.empty()) {
      _abandonar(marca->rechazo);
    } else if (marca->pedido) {
      const double ahora = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      try {
        // The wait is what remains until `fin`, but at least one second, so a batch reached after
        // the deadline can still deliver a result that is ready, and at most a day.
        auto r = decodificar_resultados(marca->pedido->obtener(std::clamp(fin - ahora, 1.0, 86400.0)));
        // An early batch's worker left the files in place, so they are deleted here once their
        // results have arrived.
        if (marca->anticipada)
          for (const std::string& p : lote) {
            std::error_code ec;
            fs::remove(p, ec);
          }
        hechos_ += static_cast<long long>(lote.size());
        return r;
      } catch (const std::exception& e) {
        // An interruption must not be taken for a pool failure, and neither must a stage closed
        // while waiting; both leave by exception. Other errors abandon the pool and fall through
        // to the measurement below.
        plataforma::relanzar_interrupcion();
        if (cerrado_) throw Cancelado("la etapa de personas está cerrada");
        _abandonar(herramientas::tipo_error(e) + ": " + e.what());
      }
    }
  }
  // Counts as a single process, so the batch may use the threads the pool would have shared out.
  auto r = _personas_lote(lote, hilos_por_proceso(1), detector_, medida_);
  if (!marca) hechos_ += static_cast<long long>(lote.size());
  return r;
}

void PersonasDeFondo::cerrar() {
  // Set before the pool is ended, so a thread waiting in _cajas sees its failed wait as a
  // cancellation and does not start measuring in serial. The folder goes last, after the workers
  // that read from it.
  cerrado_ = true;
  {
    std::lock_guard g(g_aviso_m);
    if (g_aviso_de == this) {
      g_aviso.reset();
      g_aviso_de = nullptr;
    }
  }
  _apagar();
  borrar_temporal(carpeta_);
}

long long PersonasDeFondo::escribir(const std::string& data_folder, const std::vector<std::string>& videos,
                                    bool vacias, const std::function<void(long long, long long)>& progreso) {
  Almacen nuevas;
  long long hechas = 0;
  // The pending curves are cleared only after `guardar` returns, so if it throws they are still
  // there for the second attempt in the handler below.
  auto volcar = [&] {
    if (nuevas.empty()) return;
    guardar(data_folder, nuevas);
    hechas += static_cast<long long>(nuevas.size());
    nuevas.clear();
  };
  try {
    const auto guardadas = _leer(data_folder);
    std::map<std::string, const Curva*> por_clave;
    // These pointers lead into `guardadas`, which therefore has to stay alive for the whole loop.
    for (const auto& [k, c] : *guardadas) por_clave[k] = &c;
    const auto cola = lotes();
    std::map<std::string, std::size_t> orden;
    for (std::size_t i = 0; i < cola.size(); ++i) orden.emplace(cola[i].first, i);
    // Listed clips once, in queue order; those never queued after, in listed order.
    const auto rot = medios::ROTATIONS();
    std::vector<std::pair<std::string, std::string>> clips;  // (video, folder name)
    for (const std::string& v : videos) {
      if (std::any_of(clips.begin(), clips.end(), [&](const auto& c) { return c.first == v; })) continue;
      const auto r = rot.find(v);
      clips.emplace_back(v, ostrival::carpeta_personas(v, r == rot.end() ? 0 : r->second));
    }
    std::stable_sort(clips.begin(), clips.end(), [&](const auto& a, const auto& b) {
      const auto ia = orden.find(a.second), ib = orden.find(b.second);
      const std::size_t pa = ia == orden.end() ? cola.size() : ia->second;
      const std::size_t pb = ib == orden.end() ? cola.size() : ib->second;
      return pa < pb;
    });
    const std::string detector = ostrival::nombre_detector_actual();
    const std::string receta = receta_personas(data_folder);
    // One deadline for the whole queue, sized by its total of frames and the number of processes,
    // not a fresh allowance per batch.
    const double fin = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() +
                       quibrano::limite_lote(total_, std::max(1, n_));
    for (const auto& [v, nombre] : clips) {
      const std::string clave = _h(quibrano::wp_file_key(v));
      auto it = por_clave.find(clave);
      // Skipped are clips with no stored curve, curves below version 2 and those whose people are
      // still current; their queued batches are not waited for.
      if (it == por_clave.end() || version_de(*it->second) < 2 || personas_vigentes(*it->second)) continue;
      const auto o = orden.find(nombre);
      MedidaPersonas m;
      if (o != orden.end()) {
        const Entrada& e = cola[o->second].second;
        m.ks = e.ks;
        m.cada_s = e.cada_s;
        m.voz = e.serie;
        for (std::size_t b = 0; b < e.lotes.size(); ++b) {
          const auto marca = b < e.marcas.size() ? e.marcas[b] : nullptr;
          // Batches are contiguous slices of `ks`, so appending their results in order keeps
          // result i paired with index i, as con_personas expects.
          for (auto& r : _cajas(e.lotes[b], marca, fin)) m.resultados.push_back(std::move(r));
          if (progreso) progreso(hechos_, total_);
        }
      }
      // A clip never queued also arrives here with no indexes; with `vacias` it is stored with
      // empty person arrays, otherwise its curve is left as it was.
      if (m.ks.empty() && !vacias) continue;
      nuevas.emplace_back(clave, con_personas(*it->second, m, receta, detector));
      if (static_cast<int>(nuevas.size()) >= CADA) volcar();
    }
  } catch (...) {
    // Saves the clips completed so far. A second failure while saving is swallowed so that the
    // first one is what the caller receives, after the stage has been closed.
    try {
      volcar();
    } catch (...) {
    }
    cerrar();
    throw;
  }
  // This last save is outside the block above, so a failure here closes the stage without trying
  // to save again.
  try {
    volcar();
  } catch (...) {
    cerrar();
    throw;
  }
  cerrar();
  return hechas;
}

}  // namespace curvas
