// Measuring recipes of an analysis run: the parameters that decide what the reading, audio and
// transcription data mean, registered through `sellos` (which hashes them and explains them in the
// project's sellos.json); and the memory cap on parallel scene reads (one sample file per folder,
// frame size from the container only).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/analisis_estado.h"

namespace ostrival {

using herramientas::Json;
namespace fs = std::filesystem;

// The run's three recipes: audio (config::AUDIO), transcripcion (engine, model, languages),
// lectura (threshold, switches, step, versions, the reading variables that are set), with the
// threshold, step and curve version of the run's operations `pz`.
Json _recetas(const fs::path& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas,
              const Piezas& pz = piezas_por_defecto());
// The `lectura` parameters as they stand now (for tests).
Json parametros_lectura(const fs::path& output_dir, const Piezas& pz = piezas_por_defecto());

// How many of `videos` may be read at once for the memory their largest frame needs.
int _tope_por_memoria(const std::vector<fs::path>& videos);
// Megapixels of the largest coded frame among one sample file per parent folder (0 when none).
double megapixeles_muestra(const std::vector<fs::path>& videos);

}  // namespace ostrival
