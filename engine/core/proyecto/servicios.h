// What module `proyecto` asks of the modules above it (footage finder, camera context, recorder
// inventory, media index, thumbnails, microphone results, cut summary).
// The program builds them into one struct and installs it at start-up; each hook left empty has
// the stated fallback, so the manifest, the lock and the state work on their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/solo.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

struct Servicios {
  // Footage video files under a camera folder, sorted (ostrival), before any loose-file camera
  // narrows them. Empty: a plain recursive scan by extension (buscar_videos). Permission errors
  // are std::filesystem::filesystem_error.
  std::function<std::vector<fs::path>(const fs::path&)> videos;
  // Still images under a folder (ostrival), not yet narrowed. Empty: buscar_imagenes.
  std::function<std::vector<fs::path>(const fs::path&)> imagenes;
  // Container tags merged with those of the first video stream; nullopt when unreadable.
  // Empty: leer_tags_basico (libavformat).
  std::function<std::optional<Json>(const fs::path&)> leer_tags;
  // Camera model named by a tag map, "" when none (contexto). Empty: modelo_basico.
  std::function<std::string(const Json&)> modelo_camara;
  // Audio files of a recorder folder, narrowed to the chosen ones (velandra). Empty: buscar_audios
  // narrowed by solo::filtrar.
  std::function<std::vector<fs::path>(const fs::path&, const solo::Elegidos&)> archivos_de_audio;
  // Microphone results summary for a project folder (velandra.resumen): medido, sincronizados,
  // revisar, sin_voz, soundbites. Empty: nothing measured.
  std::function<Json(const fs::path&)> resumen_velandra;
  // Background microphone search has new work (zepetal.pendiente). Empty: false.
  std::function<bool(const fs::path&)> zepetal_pendiente;
  // Media index entries by video path (medios.leer) and today's file key (medios.clave, throws
  // std::filesystem::filesystem_error when the source cannot be reached). Without them the
  // viewer-copy counts give their fallback and the space estimate sees an empty index.
  std::function<Json(const fs::path&)> medios_leer;
  std::function<std::string(const std::string&, int)> medios_clave;
  // Thumbnails of the current cut complete / loose thumbnails of the old layout left (hoja).
  // Empty: complete, none left.
  std::function<bool(const fs::path&)> hoja_completas;
  std::function<bool(const fs::path&)> hoja_hay_viejas;
  // Video files of the hand-marked speeches of a project (firolento.leer + archivos). Empty: none.
  std::function<std::set<std::string>(const fs::path&)> archivos_a_mano;
  // Cut summary keys of the project state (resumen_corte, resumen_proyecto). Empty: no summary.
  std::function<Json(const Json& plan, const std::set<std::string>& enteros, const Json& camaras)> resumen_corte;
  std::function<Json(const fs::path& dir, const Json& p, const Json& fa, const Json& estado)> resumen_proyecto;
};

// Replaces the process-wide set (an empty struct removes every hook); install it before the
// first call from another thread.
void instalar_servicios(Servicios s);
const Servicios& servicios();

// Fallbacks used while no upper module has registered its own.
std::vector<fs::path> buscar_videos(const fs::path& carpeta);
std::vector<fs::path> buscar_imagenes(const fs::path& carpeta);
std::vector<fs::path> buscar_audios(const fs::path& carpeta);
std::optional<Json> leer_tags_basico(const fs::path& archivo);
std::string modelo_basico(const Json& tags);

}  // namespace proyecto
