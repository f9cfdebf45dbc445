// The analysis command line: footage folders and the run's options, declared once in a table
// that drives the parser, the usage text and the help. A rejected line ends the run with status
// 2 (usage and error on standard error); --help prints the help and ends it with status 0.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrival {

struct Args {
  std::vector<std::string> folders;
  std::optional<std::string> output_dir;
  std::optional<std::string> idiomas;
  bool no_transcribe = false;
  std::string model = "base";
  bool force_rescan = false;
  std::optional<std::vector<double>> cam_offsets;
  std::optional<std::string> assume_tz;
  std::optional<std::string> calibration;
  bool verbose_timestamps = false;
  bool no_auto_sync = false;
  std::optional<std::string> manifest;
};

// `argumentos` without the program name. Throws herramientas::SalidaPedida (status 2 or 0).
Args leer_args(const std::vector<std::string>& argumentos);

std::string uso_analisis();
std::string ayuda_analisis();

// The process-wide argument vector the run reads (program name first). The engine command sets
// it before calling the run; a stand-alone program sets it from main's argv.
void fijar_argv(std::vector<std::string> argv);
const std::vector<std::string>& argv_actual();

}  // namespace ostrival
