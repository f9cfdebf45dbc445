// The stored curves of a clip (`.npz` archives and their series): the keys that share their text
// with the rows' keys.
#pragma once

namespace filas::curvas {

// Frames per second the curves were sampled at.
inline constexpr const char kFps[] = "fps";

}  // namespace filas::curvas
