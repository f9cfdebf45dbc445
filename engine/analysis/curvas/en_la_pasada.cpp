/*
 * Turns the frames of one decoding pass into a clip's curve, with the measuring done beside the
 * read. The reading thread hands each decoded frame to `cuadro`, which numbers it, picks out those
 * on the grid and queues a small gray image; a second thread takes the images in order and adds
 * their measures to `med`. The queue, the end flag and the first failure are shared under one
 * mutex, while `med` has no lock: it may be read only after `esperar` has joined the thread.
 * `curva` and `volcado` therefore wait first, and `medir_en_lectura` drives the same object over a
 * read of its own.
 */
#include "curvas/en_la_pasada.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>

#include "config/video.h"
#include "curvas/personas_fondo.h"
#include "filas/curvas.h"
#include "medios/sonda.h"
#include "pasada/lectura_chica.h"
#include "plataforma/interrupcion.h"
#include "quibrano/gris.h"
#include "quibrano/lectura_hw.h"
#include "quibrano/rotacion.h"

namespace curvas {

namespace npz = herramientas::npz;

namespace {
// Grid points per second, at least 1: a step of 0.25 gives 4, and a step of 2 rounds 0.5 to 0 and
// is raised to 1, so `sig % cada` never divides by zero.
int por_segundo(double paso) { return std::max(1, static_cast<int>(std::nearbyint(1.0 / paso))); }

// Grid frames waiting for their measures at most: the read waits beyond that.
constexpr std::size_t kEnCola = 64;
}  // namespace

// The thread that takes the measures, and the grid frames handed to it.
struct EnLaPasada::Medidor {
  // Guards `cola`, `fin` and `fallo` while the thread runs; after the join they are touched
  // without it.
  std::mutex m;
  // `hay` wakes the measuring thread, `lugar` wakes a read waiting for room in the queue.
  std::condition_variable hay, lugar;
  std::deque<cv::Mat> cola;
  bool fin = false;  // no more frames until the thread ends
  std::exception_ptr fallo;
  std::thread hilo;

  void trabajar(MedidasCuadros& med) {
    std::unique_lock l(m);
    while (true) {
      hay.wait(l, [&] { return fin || !cola.empty(); });
      // Tested on the queue and not on `fin`, so frames still queued when the end is announced are
      // measured before the thread leaves.
      if (cola.empty()) return;
      cv::Mat g = std::move(cola.front());
      cola.pop_front();
      lugar.notify_one();
      // The queue keeps being emptied after a failure; otherwise a read waiting for room would
      // never wake.
      if (fallo) continue;  // what follows a failed measure is not measured
      // Measuring goes on unlocked, so the read can queue more frames meanwhile.
      l.unlock();
      std::exception_ptr e;
      try {
        med.agregar(g);
      } catch (...) {
        e = std::current_exception();
      }
      l.lock();
      if (e) fallo = e;
    }
  }
};

EnLaPasada::EnLaPasada() : medidor_(std::make_unique<Medidor>()) {}

// Destroying a `std::thread` that is still joinable ends the process, and the thread writes `med`,
// so it has to be joined before the members go.
EnLaPasada::~EnLaPasada() { esperar(); }

// Can be called repeatedly: with no thread running it just returns the kept failure. `fin` is
// lowered again after the join, so a later `cuadro` can start a new thread.
std::exception_ptr EnLaPasada::esperar() const {
  Medidor& d = *medidor_;
  if (d.hilo.joinable()) {
    {
      std::lock_guard l(d.m);
      d.fin = true;
    }
    d.hay.notify_one();
    d.hilo.join();
    d.fin = false;
  }
  return d.fallo;
}

void EnLaPasada::terminar() {
  if (std::exception_ptr e = esperar()) std::rethrow_exception(e);
}

std::pair<bool, std::optional<bool>> _vt_como_la_curva(const std::string&, const std::vector<int>&, double) {
  return {true, std::nullopt};
}

EnLaPasada::EnLaPasada(const std::string& video_file, double p, int rotacion, bool conf,
                       const std::optional<fs::path>& carpeta)
    : v(video_file), medidor_(std::make_unique<Medidor>()) {
  paso = p;
  rot = rotacion;
  if (carpeta && !carpeta->empty()) personas = *carpeta / ostrival::carpeta_personas(video_file, rotacion);
  cada = por_segundo(p);
  auto [i, f] = _indices(video_file, p);
  idx = std::move(i);
  fps = f;
  confiar = conf;
  // Fewer than two grid points give no curve; with `ok` false `cuadro` only counts frames.
  if (idx.size() < 2) {
    ok = false;
  } else if (!confiar) {
    auto [bien, decision] = _vt_como_la_curva(video_file, idx, fps);
    ok = bien;
    vt = decision;
  }
}

void EnLaPasada::cuadro(const cv::Mat& frame, double position_ms, pasada::ImagenesLectura* imagenes) {
  // Counted before any return, so `k` stays the frame's position in the read even for frames that
  // are not used.
  const long long k = n++;
  if (!ok || sig >= static_cast<long long>(idx.size())) return;
  // The time must give back the frame's own number: at 30 fps frame 45 is expected at 1500 ms, and
  // 1533 ms would give 46 and drop the curve. Frames from the last grid frame on are not checked.
  if (k < idx.back() && static_cast<long long>(std::nearbyint(position_ms / 1000.0 * fps)) != k) {
    ok = false;
    return;
  }
  if (k != idx[static_cast<std::size_t>(sig)]) return;
  const auto giro = quibrano::ROT_OPS(rot);
  // Decided on the first grid point of the frame alone: with `cada` 4, a frame holding points 3
  // and 4 saves no view. `vistas` applies the same rule, and both must change together.
  if (personas && imagenes && sig % cada == 0 && !imagenes->vista().empty()) {
    const cv::Mat& vista = imagenes->vista();
    cv::Mat img = vista;
    if (giro) cv::rotate(vista, img, *giro);
    _vista_jpeg(v, *personas, sig, img);
    avisar_vista(*personas, sig, cada, static_cast<long long>(idx.size()), static_cast<double>(idx.size()) * paso);
  }
  cv::Mat g;
  if (imagenes && !imagenes->miniatura().empty()) {
    g = imagenes->miniatura().clone();  // the caller may write its next frame into the same buffer
  } else {
    cv::Mat f = frame;
    if (giro) cv::rotate(frame, f, *giro);
    g = quibrano::gray_small(f);
  }
  Medidor& d = *medidor_;
  std::unique_lock l(d.m);
  // A failure on the other thread surfaces here, at the next grid frame, and is kept so that
  // `curva` gives none as well.
  if (d.fallo) std::rethrow_exception(d.fallo);
  // Started by the first grid frame, so an object that receives none never has a thread.
  if (!d.hilo.joinable()) d.hilo = std::thread([this] { medidor_->trabajar(med); });
  // A short step can put several grid points on one frame; with `idx` 0, 0, 1 the first frame is
  // queued twice, keeping one measure per point. The copies share their pixels.
  while (sig < static_cast<long long>(idx.size()) && idx[static_cast<std::size_t>(sig)] == k) {
    d.lugar.wait(l, [&] { return d.cola.size() < kEnCola; });
    d.cola.push_back(g);  // only read by the measures
    ++sig;
  }
  l.unlock();
  d.hay.notify_one();
}

std::vector<long long> EnLaPasada::vistas() const {
  std::vector<long long> r;
  if (!personas) return r;
  // `cuadro` asks at the first grid point of a frame, when that point's number is a multiple of `cada`.
  for (std::size_t s = static_cast<std::size_t>(std::max(0LL, sig)); s < idx.size(); ++s)
    if ((s == 0 || idx[s - 1] != idx[s]) && static_cast<long long>(s) % cada == 0) r.push_back(idx[s]);
  return r;
}

std::optional<Curva> EnLaPasada::curva() const {
  if (esperar()) return std::nullopt;
  // The single read may fall up to 3 points short: of 100 points, 97 give a curve and 96 none. An
  // ordinary read must have reached them all.
  const long long tolerancia = confiar ? 3 : 0;
  if (!ok || sig < static_cast<long long>(idx.size()) - tolerancia) return std::nullopt;
  const auto tabla = medios::ROTATIONS();
  const auto it = tabla.find(v);
  if ((it == tabla.end() ? 0 : it->second) != rot) return std::nullopt;
  Pieza p;
  p.m = med.m;
  p.hechos = sig;
  return _curva(v, paso, fps, idx, {p});
}

npz::Entradas EnLaPasada::volcado() const {
  if (esperar()) return {};
  npz::Entradas z;
  z.emplace_back("version", npz::Arreglo::escalar(std::int64_t{VERSION}));
  z.emplace_back("paso", npz::Arreglo::escalar(paso));
  z.emplace_back("rot", npz::Arreglo::escalar(std::int64_t{rot}));
  z.emplace_back(filas::curvas::kFps, npz::Arreglo::escalar(fps));
  z.emplace_back("sig", npz::Arreglo::escalar(static_cast<std::int64_t>(sig)));
  z.emplace_back("idx", npz::Arreglo::de(std::vector<std::int32_t>(idx.begin(), idx.end())));
  for (const auto& [nombre, serie] : med.m) z.emplace_back("m_" + nombre, npz::Arreglo::de(serie));
  return z;
}

std::shared_ptr<EnLaPasada> EnLaPasada::de_volcado(const std::string& video_file, const npz::Entradas& z) {
  auto entrada = [&](const std::string& k) -> const npz::Arreglo& {
    const npz::Arreglo* a = npz::buscar(z, k);
    if (!a) throw npz::ErrorNpz("al volcado de la curva le falta '" + k + "'");
    return *a;
  };
  // Checked before the other entries, so a dump of another version gives null even where its
  // fields differ.
  if (entrada("version").entero() != VERSION) return nullptr;
  std::shared_ptr<EnLaPasada> e(new EnLaPasada());
  e->v = video_file;
  e->paso = entrada("paso").real();
  e->rot = static_cast<int>(entrada("rot").entero());
  e->fps = entrada(filas::curvas::kFps).real();
  e->sig = entrada("sig").entero();
  e->idx = entrada("idx").como<int>();
  e->cada = por_segundo(e->paso);
  // No frames follow, so `n` is only given a consistent value; `sig` and `idx` are what `curva`
  // uses.
  e->n = e->sig;
  e->confiar = true;
  e->ok = true;
  // The names come from a new `MedidasCuadros`: each series it holds must be in the dump, and
  // extra entries are ignored.
  for (auto& [nombre, serie] : e->med.m) serie = entrada("m_" + nombre).como<double>();
  return e;
}

std::optional<Curva> medir_en_lectura(const std::string& video_file, double paso, const VistaPersonas& vista) {
  if (!pasada::activa()) return std::nullopt;
  const auto tabla = medios::ROTATIONS();
  const auto it = tabla.find(video_file);
  const int rot = it == tabla.end() ? 0 : it->second;
  EnLaPasada e(video_file, paso, rot, true, vista ? std::optional<fs::path>(vista->first) : std::nullopt);
  if (!e.ok) return std::nullopt;
  // Replaces the spacing derived from the step, and must come before `vistas` is asked which
  // frames need a view.
  if (vista) e.cada = std::max(1, vista->second);
  // The frame count the analysis' first probe hands to its read.
  long long total = 0;
  {
    config::Video cap = config::abrir_video(video_file);
    if (cap.isOpened()) total = static_cast<long long>(cap.get(cv::CAP_PROP_FRAME_COUNT));
    cap.release();
  }
  try {
    // As many decoder threads as the exact reader's decoder would take here.
    pasada::LecturaChica l(video_file, e.fps, total, rot, std::nullopt, std::nullopt, config::hilos_apertura(),
                           servicios_de_lectura());
    // The binary search relies on `idx` being in ascending order; the lambda keeps its own copy.
    l.pedir_miniaturas([idx = e.idx](long long k) { return std::binary_search(idx.begin(), idx.end(), k); });
    if (auto v = e.vistas(); !v.empty())
      l.pedir_vistas([v = std::move(v)](long long k) { return std::binary_search(v.begin(), v.end(), k); });
    for (;;) {
      const pasada::ResultadoLectura r = l.read();
      if (!r.ok) break;
      if (r.cuadro.empty()) return std::nullopt;
      e.cuadro(r.cuadro, l.position_ms(), &l);
    }
    // Inside the try, so that a failed measure ends as none like a failed read.
    e.terminar();
    if (l.incompleta) return std::nullopt;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return e.curva();
}

pasada::ServiciosLectura servicios_de_lectura() {
  pasada::ServiciosLectura s;
  s.sonda = [](const std::string& ruta) -> std::optional<herramientas::Json> {
    if (const auto r = medios::sondeo(ruta, 15.0)) return r->doc;
    return std::nullopt;
  };
  s.hardware = [](const std::string& ruta) { return quibrano::vt_archivo(ruta); };
  return s;
}

}  // namespace curvas
