// What module `proyecto` asks of the modules above it (camera context, recorder inventory, media
// index, thumbnails, microphone results, cut summary).
// The program builds them into one struct and passes it to each call that needs them; each hook
// left empty has the stated fallback, so the inspection, the disk use and the state work on their own.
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

// Video files of the hand-marked speeches of a project (firolento.leer + archivos).
using ArchivosAMano = std::function<std::set<std::string>(const fs::path&)>;

struct Servicios {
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
  ArchivosAMano archivos_a_mano;
  // Cut summary keys of the project state (resumen_corte, resumen_proyecto). Empty: no summary.
  std::function<Json(const Json& plan, const std::set<std::string>& enteros, const Json& camaras)> resumen_corte;
  std::function<Json(const fs::path& dir, const Json& p, const Json& fa, const Json& estado)> resumen_proyecto;
};

// Fallbacks of the empty hooks.
std::vector<fs::path> buscar_audios(const fs::path& carpeta);
std::optional<Json> leer_tags_basico(const fs::path& archivo);
std::string modelo_basico(const Json& tags);

}  // namespace proyecto
