// What one analysis run is asked to do: the footage folders and the run's options. The stand-alone
// program reads them from its command line, the engine's `analizar` from the project manifest.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrival {

struct OpcionesAnalisis {
  std::vector<std::string> folders;         // none: the days manifest's, else raw-footage/
  std::optional<std::string> output_dir;    // none or empty: the first folder's output folder
  std::optional<std::string> idiomas;       // as the user wrote them; none: the project's
  bool no_transcribe = false;
  std::string model = "base";               // speech model
  bool force_rescan = false;
  std::optional<std::vector<double>> cam_offsets;  // one per folder, seconds the clock was ahead
  std::optional<std::string> assume_tz;     // IANA zone of naive creation times
  std::optional<std::string> calibration;   // calibration file; none: the output folder's
  bool verbose_timestamps = false;
  bool no_auto_sync = false;
  std::optional<std::string> manifest;      // days manifest
};

}  // namespace ostrival
