// The recordings a measurement could not place because the speech model did not load:
// velandra_sin_modelo.json in the project's data folder. The analysis writes it when the
// measurement fails for that reason and removes it when a later one ends; the table's review
// list, the project state, the trust report and the timeline's bins read it, so those files still
// reach the editor, named with their reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace velandra {

struct ArchivoSinModelo {
  std::string ruta;
  double duracion_s = 0.0;  // 0: not known
};

struct SinModelo {
  std::string modelo;   // the folder the speech model was looked for in
  std::string detalle;  // the loader's kind and message
  std::vector<ArchivoSinModelo> archivos;  // in path order
};

// Writes the record atomically (replacing any earlier one); errors reach the caller.
void guardar_sin_modelo(const std::filesystem::path& carpeta_datos, const SinModelo& s);
// The stored record; none when there is no file, or (with a warning) when it cannot be read.
std::optional<SinModelo> leer_sin_modelo(const std::filesystem::path& carpeta_datos);
// Removes the record; a missing one is no error.
void olvidar_sin_modelo(const std::filesystem::path& carpeta_datos);

// The stored files that `fichas` (path → record of velandra.json) has no record of, in path order.
std::vector<ArchivoSinModelo> sin_modelo_sin_ficha(const SinModelo& s, const herramientas::Json& fichas);

}  // namespace velandra
