// The media run of a project: under medios.lock (one run per project, taken without waiting) it
// brings medios.json up to date for the project's videos in a fixed order: file keys, technical
// records, waveforms, then viewer copies on a pool of workers in order of recording start under
// a disk guard; a full run ends with the pack compaction, the final save, the `medios` event,
// the table notice and the removal of files no entry owns. A copy at an entry's own name (the
// analysis's single read makes them) is recorded in that entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace medios {

using herramientas::Json;

struct VideoMedios {
  std::string ruta;
  long long giro = 0;
  double hora = 0.0;  // recording start, orders the copies
};

using Progreso = std::function<void(long long hechos, long long total)>;

// Scoped hold of <data_folder>/medios.lock. `tomado()` is false only when another run holds it;
// a disk without lock support counts as taken. Opening the file may throw.
class CerrojoMedios {
 public:
  explicit CerrojoMedios(const std::filesystem::path& data_folder);
  ~CerrojoMedios();
  CerrojoMedios(const CerrojoMedios&) = delete;
  CerrojoMedios& operator=(const CerrojoMedios&) = delete;
  bool tomado() const noexcept { return tomado_; }

 private:
  int fd_ = -1;
  bool tomado_ = false;
};

// Free bytes the project's disk needs before viewer copies of `seg` seconds of video.
double falta_bytes(double seg);

// Free bytes for the user on the disk holding `ruta` (statvfs).
std::uint64_t espacio_libre(const std::filesystem::path& ruta);

// What the media run asks of the modules around it; an empty member has the fallback beside it.
struct ServiciosMedios {
  // Free bytes for the user on the disk holding a path. Empty: espacio_libre.
  std::function<std::uint64_t(const std::filesystem::path&)> espacio_libre;
  // The candidate table's publisher (the table module's). Empty, failing, or without mesa.json:
  // the run emits `mesa` {motivo: "medios"}.
  std::function<void(const std::filesystem::path&)> publicar_mesa;

  std::uint64_t libre(const std::filesystem::path& ruta) const {
    return espacio_libre ? espacio_libre(ruta) : medios::espacio_libre(ruta);
  }
};

// Tells the table that the media changed: through `s.publicar_mesa`, else the `mesa` event.
void avisar_mesa(const std::filesystem::path& d, const ServiciosMedios& s);

// Removes stale partial files from proxies/ and ondas/.
void _barrer_parciales(const std::filesystem::path& d);

// Finishes the discard of a project on Windows once the run has closed its lock.
void _restos_de_un_descartado(const std::filesystem::path& d, const std::set<std::string>& previo);

// The media run. {ya_en_curso: true} when another run holds the lock; else {proxies, total,
// sin_espacio}. A probe or copy that fails for one video never stops the run; an interruption
// stops the workers and passes on.
Json ensure_medios(const std::filesystem::path& data_folder, const std::vector<VideoMedios>& videos,
                   const ServiciosMedios& servicios, int workers = 2,
                   const std::function<bool()>& seguir = [] { return true; }, const Progreso& progreso = {},
                   bool proxies = true);

}  // namespace medios
