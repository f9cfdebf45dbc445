// What the export needs of the recorder audio module until it is part of the engine: the longest
// silent edge tolerated at a microphone piece, and the second of a drift-corrected copy that
// plays a second of its recording.
#pragma once

namespace lurdeco::velandra {

inline constexpr double MAX_HUECO_S = 1.0;

// The second of the corrected copy of a recording that plays second `t` of the original; the
// recorder module maps it through its drift. Until it is wired in, a copy plays at the
// original's seconds.
inline double segundo_en_copia(double t) { return t; }

}  // namespace lurdeco::velandra
