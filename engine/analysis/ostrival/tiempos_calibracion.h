// Camera clock offsets (camera clock minus true time, seconds): the hand-written calibration.json
// with one sync point per camera (a clip, a position in it, the true time there), and applying
// offsets to recording start times. Reads calibration.json; writes nothing.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "herramientas/json.h"

namespace ostrival {

// A calibration file that cannot be used (not JSON, not an object, an entry without its fields or
// with a bad position or date). The message names the file and the entry.
class ErrorCalibracion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Camera id -> offset for every entry that could be computed, in file order; prints one line per
// entry. Throws ErrorCalibracion (or the file's read error) for a file it cannot use.
herramientas::Json load_calibration(const std::filesystem::path& cal_path, const herramientas::Json& footage_analysis);

// "HH:MM:SS[.f]" in seconds; throws ErrorCalibracion unless exactly three parts, whole hours and
// minutes and decimal seconds.
double _parse_hhmmss(const std::string& texto);

// `t` less the camera's offset (0 when the map has none for it).
double _apply_single_offset(double t, const std::string& camera_id, const herramientas::Json& offsets);

// Same keys and order as `base_times`, each corrected; a path without camera counts as "cam_1".
herramientas::Json apply_cam_offsets(const herramientas::Json& base_times, const herramientas::Json& camera_id_map,
                                     const herramientas::Json& offsets);

// Applies the offset map to every row with a raw start: recording_start_time = raw - offset,
// time_offset_applied = offset (a row without camera counts as "cam_1"). Returns the rows changed.
int aplicar_desfases(herramientas::Json& footage_analysis, const herramientas::Json& offsets);

// "+10.5" / "-0.0": a number with its sign and one decimal.
std::string con_signo_1(double x);

}  // namespace ostrival
