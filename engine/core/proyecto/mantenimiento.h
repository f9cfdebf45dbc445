// What the project upkeep (discard, duplicate, disk use, freeing space, cut summary) asks of the
// modules above `proyecto`: the media index, the thumbnail pack, the candidate table and the
// table decision layers. The program builds them into one struct and passes it to each upkeep
// call; an empty hook has the fallback stated beside it, so upkeep works (with less) on its own. The
// media index entries themselves are read through the medios_leer of proyecto::Servicios (servicios.h).
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "herramientas/json.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

struct ServiciosMantenimiento {
  // Writes the media index {version, archivos} from a map video path -> entry (medios::guardar_indice).
  // Empty: the index is left as it is.
  std::function<void(const fs::path&, const Json&)> medios_guardar;
  // Packs the loose waveforms of the old layout; the caller holds medios.lock (medios.migrar_ondas).
  // Empty: nothing is packed.
  std::function<void(const fs::path&)> medios_migrar_ondas;
  // Free bytes that preparing viewer copies of `segundos` of video asks for (medios.falta_bytes).
  // Empty: falta_bytes_visor below.
  std::function<double(double)> medios_falta_bytes;
  // Packs the loose thumbnails of the old layout (hoja.migrar). Empty: nothing is packed.
  std::function<void(const fs::path&)> hoja_migrar;
  // Publishes the candidate table again (mesa.publicar). Empty: nothing is published.
  std::function<void(const fs::path&)> mesa_publicar;
  // The group the user sees for a discard record (rechazos.grupo). Empty: its control group.
  std::function<std::string(const Json&)> rechazos_grupo;
  // The folder a discard record is shown in, "rechazados" or "sin_usar" (rechazos.carpeta).
  // Empty: "rechazados".
  std::function<std::string(const Json&)> rechazos_carpeta;
  // {controles, preset} of the saved table controls (ajustes.leer). Empty: no preset.
  std::function<Json(const fs::path&)> ajustes_leer;
  // The valid pins of the project (rescates.leer; throws when rescates.json is unreadable), and
  // the pins of the given video files not yet sent (rescates.sin_enviar). Empty: no pins.
  std::function<Json(const fs::path&)> rescates_leer;
  std::function<Json(const fs::path&, const std::set<std::string>&)> rescates_sin_enviar;
};

// seconds / 3600 x 750 MB x 1.2 + 1 GB (10^6 and 10^9 bytes): the media job's room threshold.
double falta_bytes_visor(double segundos);

}  // namespace proyecto
