// The exporter's own command line: `lurdeco [footage_folder] [--edit-plan P] [--output O]
// [--sequence S]` writes the timeline document of an existing edit plan next to it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace lurdeco {

using herramientas::Json;

// The recorder audio of a plan folder, as the recorder module gives it when it is part of the
// program; an empty member gives an empty map.
struct ServiciosMicrofonos {
  // The folder's recorder records with the user's linked files (path -> record).
  std::function<Json(const std::filesystem::path& carpeta)> registros;
  // The replacement map (timeline position -> record) of `timeline` over those records.
  std::function<Json(const Json& timeline, const Json& registros, const std::filesystem::path& carpeta)> reemplazos;
};
ServiciosMicrofonos& servicios_microfonos();

// Runs the command line (`args` without the program name); the exit status: 0 written, 1 a
// failure (its line on standard output or a report on standard error), 2 a refused command line.
int programa(const std::vector<std::string>& args);

}  // namespace lurdeco
