// Per-second voice of a long clip measured beside its read, so that the background person
// detector can thin the frames of a probable speech.
#pragma once

#include "ostrival/escenas_video.h"

namespace ostrival {

// Starts the voice detection of `video_path` on a thread of its own and returns the function
// that waits for it (the voice array, or nothing when the detection failed). Nothing, and no
// thread, when people are not measured during this read, thinning is off, the clip is shorter
// than PERSONAS_DISCURSO's min_duracion_s, or no voice detector is registered. The thread is
// joined by the waiting function, or when the last copy of it is dropped.
EsperaVoz _voz_de_fondo(const fs::path& video_path, const Json& meta);

}  // namespace ostrival
