// Recording-time diagnostics printed at the end of an analysis: per camera, where the clips'
// recording start times came from and how many warnings they gave; optionally each clip first.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace ostrival {

// Prints the table for the video rows of `footage_analysis` (nothing when there are none).
void _print_timestamp_diagnostics(const herramientas::Json& footage_analysis, bool verbose = false);

// `texto` padded with spaces to `ancho` characters (code points), on the right / on the left.
std::string a_la_izquierda(const std::string& texto, size_t ancho);
std::string a_la_derecha(const std::string& texto, size_t ancho);

}  // namespace ostrival
