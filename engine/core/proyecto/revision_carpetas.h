// Quick inspection of dropped camera folders (counts, minutes, technical card of the first video,
// or what is wrong with the folder) and the analysis time model: cost per frame, the estimate of
// each part of the analysis, and the stage weights of `analizar`. Only headers are read (libav).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

// Technical card {modelo, resolucion, fps, mp, codec, cuadros_b} of a video; throws when the
// file cannot be opened or has no video stream.
Json _ficha(const fs::path& video, const Servicios& s);
// Container duration in seconds; 0.0 when unknown or unreadable. Only an interruption throws.
double duracion_archivo(const fs::path& archivo);
// Audio files of a recorder folder, narrowed to `elegidos`; empty when it is not a directory.
std::vector<fs::path> _audios(const fs::path& carpeta, const Servicios& s, const solo::Elegidos& elegidos = {});

// {carpetas, minutos, estimado, estimado_min}. A folder of `sueltas` counts only its chosen
// files. `al_avanzar(hechas, total)` before each folder.
Json inspeccionar(const std::vector<std::string>& carpetas, const solo::CamarasSueltas& sueltas, const Servicios& s,
                  const std::function<void(int, int)>& al_avanzar = nullptr);

// Wall milliseconds per frame of the reading with 10 cores.
double ms_cuadro(double mp, bool cuadros_b, const std::string& codec);

struct OpcionesEstimar {
  bool transcribir = true;
  bool discursos = true;
  bool foco = false;
  double minutos_mic = 0.0;
  std::string motor = "fw";
  bool rango = true;
  std::string precision = "normal";
};
// {lectura_s, transcripcion_s, discursos_s, foco_s, microfonos_s}: seconds, or [min, max] pairs
// of whole seconds with `rango`. `camaras`: records with minutos, fps, mp (cuadros_b, codec).
Json estimar(const Json& camaras, int nucleos, const OpcionesEstimar& opciones = {});

// Expected seconds of each stage of `analizar` for a project, or null when they cannot be told.
Json pesos_etapas(const fs::path& d, const Json& p, const Servicios& s);

// Logical processors of this machine, 4 when unknown.
int nucleos_logicos();
// Transcription engine of this machine.
std::string motor_transcripcion();

}  // namespace proyecto
