// The phase-1 worker of the footage analysis: for one video it reads the container's basic data,
// decides whether the file can be read at all, settles orientation and camera model, has the
// scene-cut pass cut it into scenes (retrying a short read in software, then through OpenCV),
// keeps the pass's quality series and curve for the later stages, and builds the clip's scene
// boundaries and its video metadata record.
//
// Orientation, stored rotation and camera model come from the cameras part of the module, and the
// background voice detection from the analysis stages, as arguments of the read; without them
// every clip is upright (rotation 0, empty scores, version 0 so the upkeep detects it later), has
// no camera model and no voice detection.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/calidad_serie.h"

namespace ostrival {

namespace fs = std::filesystem;

struct Orientador {
  // (rotation correction, scores "0"/"90"/"-90"/"180" -> score); never throws.
  std::function<std::pair<int, Json>(const fs::path& video, long long frame_count)> detectar;
  // Rotation stored in the container, 0 when none.
  std::function<int(const fs::path& video)> rotacion_contenedor;
  // Container tags, or none when the file cannot be read now.
  std::function<std::optional<Json>(const fs::path& video)> leer_tags;
  std::function<std::string(const Json& tags)> modelo_camara;
  int version = 0;  // the orientation detector's version
};
Orientador orientador_por_defecto();

// Starts the clip's background voice detection and returns the function that waits for its
// per-second flags (none when it failed), or an empty function when no detection runs.
using EsperaVoz = std::function<std::optional<std::vector<int>>()>;
using VozDeFondo = std::function<EsperaVoz(const fs::path& video, const Json& meta)>;

// The quality series measured in each clip's single read, by clip path text.
void guardar_serie(const std::string& ruta, std::shared_ptr<const SerieCalidad> serie);
std::shared_ptr<const SerieCalidad> serie_de(const std::string& ruta);
void olvidar_serie(const std::string& ruta);
void olvidar_series();

// "HH:MM:SS.mmm" of a whole-clip length as the no-cut boundary writes it (3725.5 -> 01:02:05.500).
std::string fin_sin_cortes(double segundos);

// (path text, scene boundaries, metadata record). A failure of steps after the probe other than
// the scene read (orientation, size, tags) reaches the caller; plataforma::Interrupcion too.
// `orientador`: an empty member is the default one; `voz_de_fondo` empty: no voice detection.
DeteccionVideo detect_scenes_and_metadata(const fs::path& video_path, Orientador orientador = orientador_por_defecto(),
                                          const VozDeFondo& voz_de_fondo = {});

}  // namespace ostrival
