// The measurement of one recorder file against the camera clips of the event: which clips cover
// it, the camera audio cache of a stage (each clip decoded once per rate, shared read-only,
// 1 GiB of samples, failures remembered), whether a clip can be placed on its own, and the
// per-clip placement with the run's memo. Also the timer of the microphone stage's parts and the
// progress line "[audio] …" of the module's stages.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/clip.h"

namespace velandra {

// One entry of the clip map: the clip's path, its start epoch and its length in seconds (either
// may be unknown). The map is walked in this order.
struct Clip {
  std::string ruta;
  std::optional<double> t0;
  std::optional<double> dur;
};
using MapaClips = std::vector<Clip>;

struct Cubre {
  std::string clip;
  double t0 = 0.0;
  double solape = 0.0;
};
// The clips that overlap the file [epoch, epoch + duracion_s] enough, largest overlap first
// (equal overlaps in map order).
std::vector<Cubre> clips_que_cubren(double epoch, double duracion_s, const MapaClips* clips, double minimo_solape_s = 45.0);

using Pcm = std::shared_ptr<const Muestras>;  // nullptr: the audio could not be decoded

// The camera audio of one stage, least recently used first. Threads may share it: a clip is
// decoded outside the lock (two threads asking for the same missing clip both decode it).
class CacheCamaras {
 public:
  using Decodificador = std::function<std::optional<Muestras>(const std::string& ruta, int fs)>;
  explicit CacheCamaras(std::size_t presupuesto = MAX_CACHE_CAMARAS, Decodificador decodificar = {});
  Pcm leer(const std::string& clip, int fs);
  std::size_t bytes() const {
    std::lock_guard lk(m_);
    return bytes_;
  }
  std::size_t entradas() const {
    std::lock_guard lk(m_);
    return orden_.size();
  }
  bool contiene(const std::string& clip, int fs) const {
    std::lock_guard lk(m_);
    return donde_.count({clip, fs}) > 0;
  }

 private:
  mutable std::mutex m_;
  using Clave = std::pair<std::string, int>;
  std::list<std::pair<Clave, Pcm>> orden_;
  std::map<Clave, std::list<std::pair<Clave, Pcm>>::iterator> donde_;
  std::size_t bytes_ = 0;
  std::size_t presupuesto_;
  Decodificador decodificar_;
};

// The whole clip's samples at `fs` (through `cache` when given), or nullptr.
Pcm pcm_de_camara(const std::string& clip, int fs = FS, CacheCamaras* cache = nullptr);

// Whether a clip starting at epoch `t0` (0 or unknown: no) lasting `dur` s can be placed on its own
// against the file [epoch, epoch + dur_s].
bool medible(double epoch, double dur_s, std::optional<double> t0, std::optional<double> dur);

// The run's memo of measurements, keyed by memo_clave.
using Memo = std::unordered_map<std::string, herramientas::Json>;
std::string memo_clave(const std::optional<std::string>& ruta, const std::string& clip, double offset);

// The recorder file's samples, produced on demand (nullopt: it cannot be decoded).
using MuestrasPro = std::function<std::optional<Vista>()>;

// Clip → clip placement for every measurable clip (in `solo`, when given), in map order; the
// clips are measured side by side, as many at once as the engine's worker count.
herramientas::Json _medir_por_clip(const MuestrasPro& pro, double epoch, double dur_s, const MapaClips* clips, int fs = FS,
                                   CacheCamaras* cache = nullptr, const std::set<std::string>* solo = nullptr,
                                   Memo* memo = nullptr, const std::optional<std::string>& ruta = std::nullopt);
// The same, timed as the part "por_clip" of the microphone stage.
herramientas::Json medir_por_clip(const MuestrasPro& pro, double epoch, double dur_s, const MapaClips* clips, int fs = FS,
                                  CacheCamaras* cache = nullptr, const std::set<std::string>* solo = nullptr,
                                  Memo* memo = nullptr, const std::optional<std::string>& ruta = std::nullopt);

// Adds the seconds of its lifetime to part `nombre` of the stage group "microfonos", also when
// the timed work ends by an error (which passes on); a failure to report is ignored.
class Cronometro {
 public:
  explicit Cronometro(std::string nombre);
  ~Cronometro();
  Cronometro(const Cronometro&) = delete;
  Cronometro& operator=(const Cronometro&) = delete;

 private:
  std::string nombre_;
  std::chrono::steady_clock::time_point inicio_;
};

// "[audio] " + txt to standard output, flushed at once.
void aviso(const std::string& txt);
// The process's one destination of the progress lines (tests); an empty function restores
// standard output.
void fijar_salida_avisos(std::function<void(const std::string&)> destino);

}  // namespace velandra
