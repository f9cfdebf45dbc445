// The project state the application shows (analysis held against the camera folders now, job
// with live progress, speeches, cut, viewer copies, thumbnails, cameras, microphones, cut
// summary), built afresh from the project files on every call; it only reads. Also the project's video list for the media job and the
// viewer-copy counts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/servicios.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

struct VideoMedios {
  std::string ruta;
  long long giro = 0;
  double hora = 0.0;
  bool operator==(const VideoMedios&) const = default;
};

// The project's videos (path, rotation, recording start): from footage_analysis.json when it
// exists, else from the camera folders that exist (start = modification time).
std::vector<VideoMedios> videos_de_medios(const fs::path& d);

// The analysis rows of the project folder `d`, path → row ({} before the analysis wrote them). A
// file that cannot be read (no regular file, past the bound of any read, not JSON), whose shape
// is not an object of rows or that holds a row with a number of another type (filas::fila_sana)
// ends with the catalogue's "analisis_danado" naming it: analysing again replaces it. A file the
// system does not let the engine read reaches the caller as it failed.
Json leer_analisis(const fs::path& d);
// The engine-made object `archivo` the analysis writes in `d` (footage_analysis.json,
// speech_candidates.json), none without the file. One that cannot be read (no regular file, past
// the bound of any read, not JSON) or that is no object is "analisis_danado" naming it, told by its
// first byte before any of it is parsed. A file the system does not let the engine read reaches
// the caller as it failed.
std::optional<Json> objeto_analizado(const fs::path& d, const char* archivo);
// {proxies, total, fallidos, sin_original}; never fails.
Json _medios(const fs::path& dir, const Json& p, const Servicios& s);
// Thumbnails of today's cut extracted and no old loose ones left; true on any failure.
bool _miniaturas_completas(const fs::path& dir, const Servicios& s);

// The progress fraction the running job last wrote into .ruvo.lock, or nullopt.
std::optional<double> avance_guardado(const fs::path& dir);
// The edit plan when it is an object with a `timeline` list, else null.
Json plan_valido(const fs::path& dir);
// Analysed length of one footage-analysis entry in seconds.
double duracion_analizada(const Json& entrada);

// The state object.
Json estado(const fs::path& dir, const Servicios& s);

}  // namespace proyecto
