// Disk use of a project and "Liberar espacio": the folder groups whose program-written contents
// may be deleted (viewer copies, scrub frames, preview copies, live viewer images), the corrected
// audio that no microphone uses any more, what rebuilding the viewer copies takes, the disk usage
// report, and the freeing itself under medios.lock with the viewer paused through the manifest.
// Every figure is bytes occupied on disk (arbol.h), "._" companions included.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/servicios.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// Folder groups, relative to the project folder.
const std::vector<std::string>& VISOR();   // proxies, miniaturas/cuadros
const std::vector<std::string>& VISTAS();  // lupreno, vista, .vista
// Whether a file name is a live viewer image the engine writes: (._)?(vista|hoja|mosaico)-<digits>.jpg
bool _vista_del_motor(const std::string& nombre);
// Whether a name is a loose thumbnail of the old layout: 16 lowercase hex digits + "-360.jpg".
bool _miniatura_vieja(const std::string& nombre);

struct Borrable {
  fs::path ruta;
  struct stat st;
};
// What freeing space deletes from the group folders, deepest first (a folder after its
// contents); a group folder that is a link or not a folder adds nothing.
std::vector<Borrable> _borrables(const fs::path& dir, const std::vector<std::string>& grupos);

// The corrected copies in velandra/ that no record of velandra.json names, with their "._"
// companions, sorted by path; none without a readable velandra.json. Throws filesystem_error when
// velandra/ is a folder that cannot be listed.
std::vector<fs::path> _corregidos_sin_usar(const fs::path& dir);
// What velandra/ occupies minus the listed orphans, never below 0.
std::int64_t _audio_en_uso(const fs::path& dir, const std::vector<fs::path>& huerfanos);

// Seconds of project video without a viewer copy on disk (light and failed ones left out).
double _seg_sin_visor(const fs::path& dir, const Servicios& servicios);
// Bytes the viewer will occupy again: `visor_liberado` when recorded, else 0.75 GB per hour of
// video without a copy; null when neither is known.
Json _volver(const fs::path& dir, const Json& p, const Servicios& servicios);
// {disco, necesario, libre} when the disk lacks room for preparing the viewer again, else null.
// The room asked for is `m.medios_falta_bytes` (falta_bytes_visor when empty).
Json sin_lugar_visor(const fs::path& dir, const ServiciosMantenimiento& m, const Servicios& servicios);

// What packing the old loose thumbnails and waveforms would gain, never below 0.
std::int64_t _a_empaquetar(const fs::path& dir, const Servicios& servicios);

// Free bytes the file system of `ruta` offers an ordinary user. Throws filesystem_error.
std::int64_t libre_usuario(const fs::path& ruta);

// The disk usage report: {ocupa, visor, vistas, empaquetar, huerfanos, huerfanos_n, en_pausa,
// disco, libre, audio, volver}. Only reads.
Json espacio(const fs::path& dir, const Servicios& servicios);

// medios.lock taken without waiting; `tomado` false when another process holds it. A disk
// without file locks counts as taken. Released on destruction.
class CerrojoMedios {
 public:
  explicit CerrojoMedios(const fs::path& dir);
  ~CerrojoMedios();
  CerrojoMedios(const CerrojoMedios&) = delete;
  CerrojoMedios& operator=(const CerrojoMedios&) = delete;
  bool tomado() const noexcept { return tomado_; }
  void soltar() noexcept;

 private:
  int fd_ = -1;
  bool tomado_ = false;
};

// "Liberar espacio": pauses the viewer, waits up to `esperar_s` for medios.lock (ErrorMotor
// medios_en_curso when it stays taken; nothing is deleted then), records `visor_liberado`, packs
// the old loose thumbnails and waveforms, deletes the groups (and, with `huerfanos`, the orphan
// corrected audio) and drops the copies from the media index, through the hooks of `m`.
// Returns {liberado, queda, audio}.
Json liberar(const fs::path& dir, const ServiciosMantenimiento& m, const Servicios& servicios, bool huerfanos = false,
             double esperar_s = 10.0);

}  // namespace proyecto
