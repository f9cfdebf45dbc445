// The clip audio envelope cache huellas_audio.npz in the project's data folder: one float32
// member per clip, named by the media index's file key of the clip, so a replaced or touched file
// is measured again. One opening hands out a lookup and a save that share its state.
#pragma once

#include <filesystem>
#include <functional>

#include "relojes/relojes.h"

namespace relojes {

inline constexpr const char* HUELLAS = "huellas_audio.npz";

struct Huellas {
  FuenteEnvolvente huella;        // the clip's envelope, measured when not cached
  std::function<void()> guardar;  // writes the file when this opening measured anything
};

// `medir` measures one clip's envelope (Audio::envolvente_clip); `progreso` is told the number of
// lookups so far after each one.
Huellas huellas(const std::filesystem::path& d, FuenteEnvolvente medir,
                const std::function<void(long long)>& progreso = {});

}  // namespace relojes
