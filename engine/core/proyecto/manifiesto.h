// The project manifest `proyecto.json`: creation, reading with the catalogue errors, key updates,
// the job record `trabajo` and the job times `tiempos`. Every update is a read, change and atomic
// replace of the whole file under the update lock of the file (actualizar.h), so concurrent
// engine processes never lose each other's changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eventos/error_motor.h"
#include "herramientas/json.h"
#include "proyecto/comun.h"
#include "proyecto/discos.h"
#include "proyecto/solo.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr const char* ARCHIVO = "proyecto.json";
inline constexpr int CONTRATO = 1;

// The valid precisions and their curve steps in seconds.
const Json& PASOS();

// Arguments of `crear` after the folder, the name and the cameras, with their defaults.
struct OpcionesCrear {
  Json dias = nullptr;
  std::string idioma = "es";
  std::string secuencia = "auto";
  Json escalar = true;      // stored unchanged
  std::string editor = "premiere";
  Json transcribir = true;  // stored unchanged
  Json discursos = true;    // stored unchanged
  std::optional<std::string> audio;
  std::string precision = "normal";
  Json previa = false;         // stored as its truth value
  Json solo = nullptr;         // object: camera folder -> list of chosen file paths
  std::vector<std::string> audio_archivos;
  Json foco_personas = false;  // stored as its truth value
  Json audio_camara = false;   // stored as its truth value
  Reloj reloj;                 // the clock of `creado`; empty: the system clock
};

// Creates the folder (with its parents) and writes a new manifest; returns it. Invalid arguments
// throw std::invalid_argument with the user text; an existing unreadable manifest throws the
// errors of `leer` and nothing is written.
Json crear(const fs::path& dir, const std::string& nombre,
           const std::vector<std::pair<std::string, std::string>>& camaras, const OpcionesCrear& opciones = {});

// Reads and checks the manifest (codes disco_proyecto, proyecto_movido, proyecto_inexistente,
// proyecto_danado, proyecto_nuevo; a loose-file list that is not one of paths throws
// std::invalid_argument) and fills in `nombre` and `videos_total` in memory. `discos` tells a
// disconnected disk from a moved folder.
Json leer(const fs::path& dir, const Discos& discos = {});

// Sets the keys of the object `valores` (an existing key keeps its place) / removes `campo`, and
// rewrites the whole manifest.
void anotar(const fs::path& dir, const Json& valores);
void olvidar(const fs::path& dir, const std::string& campo);

// Reads the manifest with `leer`, lets `cambiar` edit it and writes it back, all under the
// manifest's update lock.
void actualizar_manifiesto(const fs::path& dir, const std::function<void(Json&)>& cambiar);

// The error for a project folder that is not there (returned, not thrown).
eventos::ErrorMotor sin_carpeta(const fs::path& dir, const Discos& discos = {});

// The footage video files of a camera folder, as the footage finder lists them, narrowed to the
// chosen files when `sueltas` makes it a loose-file camera.
std::vector<fs::path> _videos(const fs::path& carpeta, const solo::CamarasSueltas& sueltas);

// Replaces the job record `trabajo`, started now by `reloj` (empty: the system clock).
void marcar_trabajo(const fs::path& dir, const std::string& comando, const std::string& estado,
                    std::optional<double> avance = std::nullopt, const Json& error = nullptr, bool rapido = false,
                    const Reloj& reloj = {});

// Adds `segundos` to the command's entry of `tiempos`; nothing without a manifest.
void registrar_tiempo(const fs::path& dir, const std::string& comando, double segundos);

}  // namespace proyecto
