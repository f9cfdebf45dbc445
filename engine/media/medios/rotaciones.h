// The rotation table every reader of the process shares: which file turns by how many degrees to
// come out upright. The analysis fills it from the footage rows; the frame readers, the live view
// and the cut read it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace medios {

// Video path, exactly as readers pass it -> rotation in whole degrees (non-zero entries only).
using Rotaciones = std::map<std::string, int>;

// A copy of the process's table (empty at load).
Rotaciones ROTATIONS();
// Replaces the whole table with the non-zero entries of `tabla`.
void set_rotations(const Rotaciones& tabla);
// The same from a JSON object path -> degrees: null, false and 0 are left out, a number is
// truncated toward zero, true counts as 1. Anything else: std::invalid_argument, table unchanged.
void set_rotations(const herramientas::Json& tabla);

// The table's rotation of `video`, 0 when it has none.
int rotacion_de(const std::string& video);

// The quarter turn a rotation asks for: 90 (clockwise), -90 (counter-clockwise, for -90 and 270)
// or 180; nothing for any other value.
std::optional<int> giro_de(int grados);

}  // namespace medios
