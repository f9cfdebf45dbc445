// Measuring recipes of an analysis run and the stamps of its rows: the parameters that decide what
// the reading, audio and transcription data mean, turned into short hashes recorded once in the
// project's sellos.json; the stamp record of one analysis row; and the memory cap on parallel
// scene reads (one sample file per folder, frame size from the container only).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace ostrival {

using herramientas::Json;
namespace fs = std::filesystem;

// Version of the stamp recipes.
inline constexpr int ANALISIS_V = 1;
// The engine's published version, as rows record it (the engine sets it at start-up).
std::string& version_motor();

// 40 hexadecimal digits of the SHA-1 of `datos`.
std::string sha1_hex(const std::string& datos);
// JSON text with keys sorted at every level, ", " and ": " separators, non-ASCII escaped.
std::string json_ordenado(const Json& valor);

// {dato: first 12 hex digits of the SHA-1 of its full recipe}, in the order of `datos`; records
// every new hash under `recetas` in `carpeta`/sellos.json (a failure there is only logged).
Json recetas_sellos(const fs::path& carpeta, const std::vector<std::pair<std::string, Json>>& datos);
// {motor, bytes, then each datum of `datos` with its hash}.
Json fila_sello(const Json& recetas, long long bytes, const std::vector<std::string>& datos);
// Sets the row's sello.transcripcion unless the transcript carries an error.
void sello_transcripcion(Json& fila, const Json& transcripcion, const std::string& receta);

// Appends the finished run {fin (local time), motor, salteadas} to `corridas` of sellos.json; a
// failure is only logged.
void registrar_corrida(const fs::path& carpeta, const std::vector<std::string>& salteadas);

// The run's three recipes: audio (config::AUDIO), transcripcion (engine, model, languages),
// lectura (threshold, switches, step, versions, the reading variables that are set).
Json _recetas(const fs::path& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas);
// The `lectura` parameters as they stand now (for tests).
Json parametros_lectura(const fs::path& output_dir);

// How many of `videos` may be read at once for the memory their largest frame needs.
int _tope_por_memoria(const std::vector<fs::path>& videos);
// Megapixels of the largest coded frame among one sample file per parent folder (0 when none).
double megapixeles_muestra(const std::vector<fs::path>& videos);

}  // namespace ostrival
