// The exporter's own command line: `lurdeco [footage_folder] [--edit-plan P] [--output O]
// [--sequence S]` writes the timeline document of an existing edit plan next to it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/rechazados.h"

namespace lurdeco {

using herramientas::Json;

// The recorder audio of a plan folder, as the recorder module gives it when it is part of the
// program (microfonos_de_grabadoras of grabadoras.h); an empty member gives an empty map.
struct ServiciosMicrofonos {
  // The folder's recorder records with the user's linked files (path -> record).
  std::function<Json(const std::filesystem::path& carpeta)> registros;
  // The replacement map (timeline position -> record) of `timeline` over those records.
  std::function<Json(const Json& timeline, const Json& registros, const std::filesystem::path& carpeta)> reemplazos;
  // The recordings the measurement left unplaced because the speech model did not load:
  // [{ruta, duracion_s}] in path order (they go in the bin of unused audio).
  std::function<Json(const std::filesystem::path& carpeta)> sin_modelo;
};

// What the program asks of the modules it is built with: the recorder audio and the discard
// labels (rechazos_de_rotulos of rotulos.h).
struct ServiciosPrograma {
  ServiciosMicrofonos microfonos;
  Rechazos rechazos = rechazos_basicos();
};

// Runs the command line (`args` without the program name); the exit status: 0 written, 1 a
// failure (its line on standard output or a report on standard error), 2 a refused command line.
int programa(const std::vector<std::string>& args, const ServiciosPrograma& servicios);

}  // namespace lurdeco
