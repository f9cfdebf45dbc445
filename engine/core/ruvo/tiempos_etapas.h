// The stage timing file of a framed job, registros/<stamp>-<comando>.tiempos.json beside the run's
// log: stage seconds, the job's options, the machine and a summary of the project's material
// (from files the project already holds). Also a short summary of the stages in the log.
#pragma once

#include <filesystem>
#include <string>

#include "herramientas/json.h"

namespace ruvo {

namespace fs = std::filesystem;

// Writes the timing file of the current run (nothing when the run keeps no project log) and
// prints the stage summary to standard error. Never throws: a failure is written to standard
// error and the job goes on as it was.
void _guardar_tiempos(const fs::path& dir, const std::string& comando, const std::string& estado, double t0,
                      const herramientas::Json& p, bool rapido = false);

// The same with the file's path without ".tiempos.json" given (for a run with another log).
void guardar_tiempos_en(const fs::path& base, const fs::path& dir, const std::string& comando,
                        const std::string& estado, double t0, const herramientas::Json& p, bool rapido = false);

// {videos, minutos_video, clases[, minutos_audio_mic]} from footage_analysis.json, medios.json and
// velandra.json of the project. Throws on files of an unexpected shape.
herramientas::Json _material(const fs::path& dir);

}  // namespace ruvo
