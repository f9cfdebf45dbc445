/*
 * Finds the camera clips that a recorder file overlaps and measures clips against it, giving one
 * record per clip path. The measuring loop walks the clips in map order, answers from the memo
 * where it can, and gathers the rest into batches that run in parallel and are written back by the
 * calling thread. Decoded camera audio comes from a least-recently-used cache with a byte budget
 * and its own lock, so threads can share it. A scope timer reports how long the measuring took,
 * and warnings leave through one mutex-guarded outlet.
 */
#include "velandra/por_clip.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>

#include "config/potencia.h"
#include "eventos/tiempos.h"
#include "filas/tiempos.h"
#include "herramientas/clave.h"
#include "herramientas/numerico.h"
#include "plataforma/repartir.h"

namespace velandra {

using herramientas::Json;

std::vector<Cubre> clips_que_cubren(double epoch, double duracion_s, const MapaClips* clips, double minimo_solape_s) {
  std::vector<Cubre> out;
  if (!clips) return out;
  // The bar drops for short files: with minimo_solape_s at 30, a share of 12 s asks for 12, one of
  // 0.4 s asks for 1 and one of 50 s asks for 30.
  const double minimo = std::min(minimo_solape_s, std::max(1.0, FRACCION_ENTREVISTA * duracion_s));
  const bool corto = duracion_s <= MAX_ARCHIVO_UNICO_S;
  const double fin = epoch + duracion_s;
  for (const Clip& c : *clips) {
    if (!c.t0 || !c.dur || *c.dur == 0.0) continue;
    // A file from 100 to 160 and a clip from 150 to 200 share 10 s; the result is negative when
    // they do not meet.
    const double solape = std::min(fin, *c.t0 + *c.dur) - std::max(epoch, *c.t0);
    // A short file also qualifies by covering enough of the clip's own length, even when the
    // overlap is under the bar set by the file.
    if (solape >= minimo || (corto && solape >= std::max(MIN_CLIP_PROPIO_S, FRACCION_ENTREVISTA * *c.dur))) {
      out.push_back({c.ruta, *c.t0, solape});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Cubre& a, const Cubre& b) { return a.solape > b.solape; });
  return out;
}

CacheCamaras::CacheCamaras(std::size_t presupuesto, Decodificador decodificar)
    : presupuesto_(presupuesto), decodificar_(std::move(decodificar)) {
  if (!decodificar_) {
    decodificar_ = [](const std::string& ruta, int fs) { return pcm(ruta, 0.0, std::nullopt, fs); };
  }
}

Pcm CacheCamaras::leer(const std::string& clip, int fs) {
  const Clave k{clip, fs};
  {
    std::lock_guard lk(m_);
    if (auto it = donde_.find(k); it != donde_.end()) {
      // Moves the entry to the recently used end; splicing keeps the iterators held in donde_
      // valid.
      orden_.splice(orden_.end(), orden_, it->second);
      return it->second->second;
    }
  }
  // Decoded without the lock, so a slow clip does not hold up readers of others. Two threads may
  // decode the same clip; the later one discards its result below.
  auto m = decodificar_(clip, fs);
  Pcm valor = m ? std::make_shared<const Muestras>(std::move(*m)) : nullptr;
  std::lock_guard lk(m_);
  if (auto it = donde_.find(k); it != donde_.end()) {  // another thread decoded it meanwhile
    orden_.splice(orden_.end(), orden_, it->second);
    return it->second->second;
  }
  // A failed decode is stored as null too, so an unreadable clip is not tried again while its
  // entry lasts.
  orden_.emplace_back(k, valor);
  donde_[k] = std::prev(orden_.end());
  if (valor) bytes_ += valor->size() * sizeof(float);
  // The newest entry stays even if it alone exceeds the budget. With a budget of 100, adding 40 to
  // 60 and 30 drops the 60 and leaves 70. Evicted samples live on while a caller holds them.
  while (orden_.size() > 1 && bytes_ > presupuesto_) {
    auto& viejo = orden_.front();
    if (viejo.second) bytes_ -= viejo.second->size() * sizeof(float);
    donde_.erase(viejo.first);
    orden_.pop_front();
  }
  return valor;
}

Pcm pcm_de_camara(const std::string& clip, int fs, CacheCamaras* cache) {
  if (cache) return cache->leer(clip, fs);
  auto m = pcm(clip, 0.0, std::nullopt, fs);
  return m ? std::make_shared<const Muestras>(std::move(*m)) : nullptr;
}

bool medible(double epoch, double dur_s, std::optional<double> t0, std::optional<double> dur) {
  if (!t0 || *t0 == 0.0) return false;
  if (!dur || *dur == 0.0) return false;
  if (*dur < MIN_CLIP_PROPIO_S) return false;
  // The share is of the clip's length, not the recorder's: 4 s covered of a 10 s clip is 0.4,
  // however long the recording.
  return std::min(epoch + dur_s, *t0 + *dur) - std::max(epoch, *t0) >= FRACCION_ENTREVISTA * *dur;
}

// Rounding lets offsets that differ only by floating-point noise share a key. Without ruta the key
// cannot tell recorders apart, so a memo used for several needs it.
std::string memo_clave(const std::optional<std::string>& ruta, const std::string& clip, double offset) {
  Json k = Json::array({"clip", ruta ? Json(*ruta) : Json(nullptr), clip, herramientas::redondear(offset, 6)});
  return herramientas::clave(k);
}

namespace {

// One clip to place: its samples, the recorder's, the expected offset and, once run, the record.
struct Medida {
  // Shared ownership keeps the samples alive until the batch runs, even if the cache evicts the
  // clip.
  Pcm cam;
  Vista pro;
  double offset = 0.0;
  Json r;
};

// One entry of the answer, in map order: a record already known, or the measurement it awaits.
struct Entrada {
  std::string ruta, clave;
  std::optional<Json> hecho;
  // Index into the batch's measurements, meaningful only while hecho is empty.
  std::size_t medida = 0;
};

// Clips measured side by side: as many as threads, so at most that many clips' samples are held
// beyond the cache's.
int hilos_por_clip() { return config::trabajadores(GB_POR_CLIP); }

}  // namespace

Json _medir_por_clip(const MuestrasPro& pro, double epoch, double dur_s, const MapaClips* clips, int fs,
                     CacheCamaras* cache, const std::set<std::string>* solo, Memo* memo,
                     const std::optional<std::string>& ruta) {
  Json out = Json::object();
  if (!clips) return out;
  const int hilos = hilos_por_clip();
  std::vector<Entrada> entradas;
  std::vector<Medida> medidas;
  std::map<std::string, std::size_t> pendientes;  // memo key -> its measurement in this batch
  // The batch's clips measured, then written to the memo and the answer in map order.
  const auto vaciar = [&] {
    // Each task writes only its own record; the memo and the answer are touched afterwards, by the
    // calling thread alone.
    plataforma::repartir(medidas.size(), hilos, [&](std::size_t i) {
      Medida& m = medidas[i];
      m.r = medir_clip(*m.cam, m.pro, m.offset, fs);
    });
    for (Entrada& e : entradas) {
      if (e.hecho) {
        out[e.ruta] = std::move(*e.hecho);
        continue;
      }
      const Json& r = medidas[e.medida].r;
      if (memo) (*memo)[e.clave] = r;
      out[e.ruta] = r;
    }
    entradas.clear();
    medidas.clear();
    pendientes.clear();
  };
  for (const Clip& c : *clips) {
    if (!medible(epoch, dur_s, c.t0, c.dur)) continue;
    if (solo && !solo->count(c.ruta)) continue;
    const double offset = *c.t0 - epoch;
    std::string clave = memo_clave(ruta, c.ruta, offset);
    if (memo) {
      if (auto it = memo->find(clave); it != memo->end()) {
        entradas.push_back({c.ruta, std::move(clave), it->second, 0});  // a copy: the memo keeps its own
        continue;
      }
    }
    // The same clip at the same offset, already waiting in this batch, shares that measurement.
    if (auto it = pendientes.find(clave); it != pendientes.end()) {
      entradas.push_back({c.ruta, std::move(clave), std::nullopt, it->second});
      continue;
    }
    Pcm cam = pcm_de_camara(c.ruta, fs, cache);
    if (!cam) continue;
    // Asked for only once a clip really needs measuring, so an answer found wholly in the memo
    // never requests the recorder's samples.
    const std::optional<Vista> p = pro ? pro() : std::nullopt;
    // Without recorder samples the walk ends; the entries gathered so far are still delivered by
    // the final flush.
    if (!p) break;
    pendientes[clave] = medidas.size();
    entradas.push_back({c.ruta, std::move(clave), std::nullopt, medidas.size()});
    medidas.push_back({std::move(cam), *p, offset, Json()});
    if (medidas.size() >= static_cast<std::size_t>(hilos)) vaciar();
  }
  // Delivers the last partial batch, and also the memo answers gathered since the previous flush.
  vaciar();
  return out;
}

Json medir_por_clip(const MuestrasPro& pro, double epoch, double dur_s, const MapaClips* clips, int fs, CacheCamaras* cache,
                    const std::set<std::string>* solo, Memo* memo, const std::optional<std::string>& ruta) {
  Cronometro t(filas::tiempos::kPorClip);
  return _medir_por_clip(pro, epoch, dur_s, clips, fs, cache, solo, memo, ruta);
}

Cronometro::Cronometro(std::string nombre) : nombre_(std::move(nombre)), inicio_(std::chrono::steady_clock::now()) {}

// An exception leaving a destructor would end the program, hence the catch around the report.
Cronometro::~Cronometro() {
  try {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
    eventos::parte("microfonos", nombre_, s);
  } catch (...) {
    // The timing is only a report; the timed work's own outcome stands.
  }
}

namespace {

std::mutex& cerrojo_avisos() {
  // Never destroyed, so a warning issued while static objects are being torn down still finds its
  // mutex.
  static auto* m = new std::mutex;
  return *m;
}

std::function<void(const std::string&)>& destino_avisos() {
  static auto* d = new std::function<void(const std::string&)>;
  return *d;
}

}  // namespace

void aviso(const std::string& txt) {
  std::lock_guard g(cerrojo_avisos());
  const std::string linea = "[audio] " + txt;
  if (destino_avisos()) {
    // Called with the mutex held, which keeps lines whole and in turn; the destination must not
    // call aviso or fijar_salida_avisos itself, or it would deadlock.
    destino_avisos()(linea);
    return;
  }
  std::cout << linea << '\n' << std::flush;
}

// An empty function sends warnings back to standard output.
void fijar_salida_avisos(std::function<void(const std::string&)> destino) {
  std::lock_guard g(cerrojo_avisos());
  destino_avisos() = std::move(destino);
}

}  // namespace velandra
