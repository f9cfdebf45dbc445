// What the analysis asks of the per-clip curve store, the background person detector and the
// per-second voice detector. Those live in other modules: the curve module's come in one struct
// (`ServiciosCurvas`, a member of the analysis' services) the program builds at start-up, the voice
// detector among the analysis' services too (servicios.h); without them the curve and people
// stages are announced as skipped and no voice is measured beside the read.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/escenas_pasada.h"

namespace ostrival {

namespace fs = std::filesystem;

using Curva = std::shared_ptr<CurvaPasada>;

// Keywords of one `ensure_curvas` call.
struct OpcionesCurvas {
  int workers = 1;
  double paso = 0.1;
  // Called on the caller's thread for every stored curve (at once) and every curve obtained.
  std::function<void(const std::string& video, const Curva& curva)> al_medir;
  // Called once with the number missing, before measuring them; never when none is missing.
  std::function<void(long long faltan)> al_faltar;
  // Single-read measurements offered for reuse, in order.
  std::vector<std::pair<std::string, Curva>> ya;
  bool v2 = false;
  // Where the measurement also leaves each measured clip's 640 px people views.
  std::optional<fs::path> vista;
};

// The curve store (curvas.npz in the data folder). Folders are passed as text.
struct AlmacenCurvas {
  // The clip's stored curve when its file identity still matches and (with a step) its step is
  // that one; null otherwise.
  std::function<Curva(const std::string& carpeta, const std::string& video, std::optional<double> paso)> cargar_curva;
  // Measures and stores the missing curves; returns how many it measured.
  std::function<long long(const std::string& carpeta, const std::vector<std::string>& videos, const OpcionesCurvas& o)>
      ensure_curvas;
  // (clips to measure again, clips whose version-2 curve has no people when `personas`).
  std::function<std::pair<std::vector<std::string>, std::vector<std::string>>(
      const std::string& carpeta, const std::vector<std::string>& videos, double paso, bool personas)>
      pendientes_v2;
  // A present curve of version 2 or later without people fields.
  std::function<bool(const Curva& curva)> sin_personas;
  // Reads only the 640 px views of the clips without people, skipping those already in `vistas`;
  // stops at the next batch when `seguir` answers false. Returns the clip folders it left.
  std::function<std::vector<fs::path>(const std::string& carpeta, const std::vector<std::string>& videos,
                                      const fs::path& vistas, std::optional<double> paso,
                                      const std::function<bool()>& seguir)>
      vista_sola;
  // A new temporary folder for people views (stale ones of dead processes removed first).
  std::function<fs::path()> carpeta_temporal;
};

// An empty member is an operation the store lacks.

// The background person detector over a temporary folder of views (one sub-folder per clip).
class DetectorPersonasFondo {
 public:
  virtual ~DetectorPersonasFondo() = default;
  virtual fs::path carpeta() const = 0;
  virtual bool cerrado() const = 0;
  virtual long long hechos() const = 0;  // frames inferred
  virtual long long total() const = 0;   // frames queued
  // Starts the worker processes and loads the model at once.
  virtual void precalentar() = 0;
  // Queues one clip's complete view folder; (frames queued, frames in the view). Throws.
  virtual std::pair<long long, long long> clip(const fs::path& vista, const std::optional<std::vector<int>>& voz = {},
                                               std::optional<double> paso = {}) = 0;
  // A second pool while the detector is the only work left (when allowed).
  virtual void acelerar() = 0;
  // Waits for the queued frames and stores the people into the curves; returns the curves filled.
  virtual long long escribir(const std::string& carpeta, const std::vector<std::string>& videos, bool vacias,
                             const std::function<void(long long, long long)>& progreso) = 0;
  // Closed: queue emptied, work cancelled, pools stopped, temporary folder deleted.
  virtual void cerrar() = 0;
};
using FabricaDetectorFondo = std::function<std::shared_ptr<DetectorPersonasFondo>(const fs::path& carpeta)>;

// What the curve stage asks of the curve module, in one struct: the clip curve measured on the
// scene read's frames and rebuilt from its dump when a read resumes (escenas_pasada.h), the curve
// store, the background person detector and the removal of their temporary folders when a run is
// stopped. The program builds it once at start-up (curvas::servicios_del_analisis) into the
// analysis' services; an empty member is a service this engine lacks: no curve measured in the
// read, a resumed curve measured again, the curve or people stage skipped, nothing removed.
struct ServiciosCurvas {
  FabricaCurva fabrica;
  DeVolcadoCurva de_volcado;
  AlmacenCurvas almacen;
  FabricaDetectorFondo detector_personas;
  std::function<void()> borrar_temporales;
};

// Per-second voice of a file (1 voice, 0 none), cut to the whole seconds of `dur_s` plus one;
// nullopt when the decoder or the detector failed.
// One of the analysis' services (servicios.h), handed to the read with its settings.
using VozPorSegundo = std::function<std::optional<std::vector<int>>(const std::string& ruta, double dur_s)>;

// The clip measurement's rotation table (the frame reader's own), by video path: `fijar` takes
// the analysis' rotations as JSON, `leer` gives the table in force. One of the analysis' services
// (servicios.h); without it, setting does nothing and the table is empty.
using Rotaciones = std::map<std::string, int>;
struct TablaRotaciones {
  std::function<void(const herramientas::Json&)> fijar;
  std::function<Rotaciones()> leer;
};

}  // namespace ostrival
