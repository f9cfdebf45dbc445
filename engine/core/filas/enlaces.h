// An audio link (a clip placed on a recording) as the table asks for it and as the search answers
// it: the keys that share their text with the rows' keys.
#pragma once

namespace filas::enlaces {

// The clip's position in the recording, in seconds.
inline constexpr const char kPosicion[] = "pos_s";

}  // namespace filas::enlaces
