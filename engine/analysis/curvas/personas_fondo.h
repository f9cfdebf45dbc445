// The background people stage over a folder of 640 px views: each clip's view frames queued in
// batches (`clip`), measured with the engine's person detector, and written into the clips'
// curves in queue order (`escribir`), which closes the stage. With two processes or more the
// batches go to worker processes as they are queued; the first batch that fails or is late there
// abandons the parallel path and every batch left is measured in the writing thread.
// While the read is still writing a clip's view (`avisar_vista`), a clip too short to be a
// probable speech has each whole batch of its view handed to the workers early; when the clip is
// queued, a batch it forms with the same frames takes that pending result, any other is dropped.
// The workers run at a lower priority, so they take the cores the read leaves.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "curvas/personas.h"
#include "plataforma/trabajadores.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/orientacion_detector.h"

namespace curvas {

inline constexpr int LOTE = 8;
inline constexpr int PROCESOS_PERSONAS = 2;
inline constexpr const char* TAREA_PERSONAS_LOTE = "curvas.personas_lote";
inline constexpr const char* TAREA_PERSONAS_ANTICIPO = "curvas.personas_anticipo";  // deletes nothing
inline constexpr int NICE_PERSONAS = 10;  // added to the workers' nice value
inline constexpr const char* TAREA_CARGAR_DETR = "curvas.cargar_detr";
inline constexpr const char* INICIO_PERSONAS = "curvas.personas_inicio";

// The detector over one batch of view JPEGs, one result per path (none: unreadable); each JPEG is
// deleted once measured. With `hilos` above 1 and a detector that allows it, the frames are
// measured at once on that many threads, with the results, the deletions and the first failure in
// path order of a measurement in turn. `medida`, when given, measures each frame in turn in place
// of the detector.
std::vector<ResultadoVista> _personas_lote(const std::vector<std::string>& lote, int hilos,
                                           const ostrival::ObtenerDetector& detector, const MedidaVista& medida = {});
// Registers in the process's task registry the workers' tasks of the stage (its batches, its
// early batches and the detector's load), measuring with `detector`, the worker process's own: in
// every program whose stage starts workers, before plataforma::modo_trabajador or when the module
// that offers the tasks loads.
void registrar_tareas_personas(const ostrival::ObtenerDetector& detector);
// Threads of one batch in each of `procesos` worker processes: the machine's cores shared among
// them, rounded up, at most LOTE.
int hilos_por_proceso(int procesos);

// A view frame the read has just written: frame `k` (a multiple of `cada`) of the view folder `sub`
// of a clip whose grid holds `cuadros` samples over `duracion_s` seconds. Handed to the stage that
// warmed up last and is still open, if any.
void avisar_vista(const fs::path& sub, long long k, long long cada, long long cuadros, double duracion_s);

class PersonasDeFondo : public ostrival::DetectorPersonasFondo,
                        public std::enable_shared_from_this<PersonasDeFondo> {
 public:
  // Processes: `workers` when given and not 0, else min(`procesos` or PROCESOS_PERSONAS, the
  // processes the machine allows at 1 GB each). Starts none.
  // `detector` measures the frames measured in this process (the workers measure with the one
  // their tasks were registered with, registrar_tareas_personas); an empty one fails the first
  // frame measured here. `medida`, when given, measures them in its place.
  PersonasDeFondo(fs::path carpeta, ostrival::ObtenerDetector detector, std::optional<int> workers = std::nullopt,
                  std::optional<int> procesos = std::nullopt, MedidaVista medida = {});
  ~PersonasDeFondo() override;
  int n() const { return n_; }
  bool serie() const { return serie_; }
  fs::path carpeta() const override { return carpeta_; }
  bool cerrado() const override { return cerrado_; }
  long long hechos() const override { return hechos_; }
  long long total() const override { return total_; }
  // Starts the worker processes and loads the detector in each (with two processes or more); a
  // stage owned by a shared_ptr then takes the read's view frames (avisar_vista).
  void precalentar() override;
  // avisar_vista for this stage: with workers, and a clip not queued yet and shorter than
  // PERSONAS_DISCURSO's min_duracion_s (or no thinning asked), a batch whose LOTE frames have all
  // been written is handed over.
  void anticipar(const fs::path& sub, long long k, long long cada, long long cuadros, double duracion_s);
  // (frames queued, frames of the view); (0, 0) for a folder already queued or not a folder.
  // A ".jpg" whose name is not a number throws and queues nothing of the clip.
  std::pair<long long, long long> clip(const fs::path& vista, const std::optional<std::vector<int>>& voz = {},
                                       std::optional<double> paso = {}) override;
  void acelerar() override {}
  long long escribir(const std::string& carpeta, const std::vector<std::string>& videos, bool vacias,
                     const std::function<void(long long, long long)>& progreso) override;
  void cerrar() override;

  // A batch handed to a worker: its pending result, or why it could not be handed.
  struct Marca {
    std::optional<plataforma::Piscina::Pedido> pedido;
    std::string rechazo;
    bool anticipada = false;  // handed over during the read: its JPEGs are deleted here
  };
  struct Entrada {
    std::vector<long long> ks;
    std::vector<std::vector<std::string>> lotes;
    std::vector<std::shared_ptr<Marca>> marcas;  // one per batch; null: measured here
    std::optional<double> cada_s;
    std::optional<double> voz;             // fraction of seconds with voice
    std::optional<std::vector<int>> serie;  // the per-second voice itself
  };
  // Queued clips by folder name, in queue order.
  std::vector<std::pair<std::string, Entrada>> lotes() const;
  // One batch's result: from its worker (waiting at most max(1, fin - now) s), else measured here.
  // Fails with Cancelado once the stage is closed.
  std::vector<ResultadoVista> _cajas(const std::vector<std::string>& lote, const std::shared_ptr<Marca>& marca = nullptr,
                                     double fin = 0.0);

 private:
  bool _nacer();  // under cerrojo_
  void _apagar();
  void _abandonar(const std::string& por_que);

  fs::path carpeta_;
  ostrival::ObtenerDetector detector_;
  MedidaVista medida_;
  int n_ = 1;
  std::unique_ptr<plataforma::Piscina> ex_;
  std::vector<plataforma::Piscina::Pedido> precarga_;
  std::atomic<bool> serie_{false};
  mutable std::mutex cerrojo_;
  std::vector<std::pair<std::string, Entrada>> lotes_;
  // Per view folder not queued yet: the frames written so far, and the batches handed over by
  // their first path.
  struct Anticipo {
    std::set<long long> escritos;
    std::map<std::string, std::pair<std::vector<std::string>, std::shared_ptr<Marca>>> lotes;
  };
  std::map<std::string, Anticipo> anticipos_;
  std::atomic<bool> cerrado_{false};
  std::atomic<long long> hechos_{0}, total_{0};
};

// The stage's cancellation once it is closed.
class Cancelado : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace curvas
