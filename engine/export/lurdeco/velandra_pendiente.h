// What the export needs of the recorder audio module until it is part of the engine: the longest
// silent edge tolerated at a microphone piece, and the second of a drift-corrected copy that
// plays a second of its recording.
#pragma once

#include "herramientas/json.h"

namespace lurdeco::velandra {

inline constexpr double MAX_HUECO_S = 1.0;

// The second of the corrected copy of the recording described by file record `f` that plays
// second `t` of the recording. The recorder module maps it through the copy's corrections; until
// it is wired in, a copy plays at the recording's seconds.
inline double segundo_en_copia(const herramientas::Json& f, double t) {
  (void)f;
  return t;
}

}  // namespace lurdeco::velandra
