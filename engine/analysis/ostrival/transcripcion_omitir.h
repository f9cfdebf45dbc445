// Videos not worth transcribing: a video whose every scene has a discarding quality or moves too
// much is marked as done for the transcription stage ("skipped_low_quality").
#pragma once

#include <optional>

#include "herramientas/json.h"

namespace ostrival {

using herramientas::Json;

inline constexpr double MOVIMIENTO_SIN_DISCURSO = 65.0;

// Marks rows of the analysis map in place; `discurso_oscuro` (none: the criterion switch) lets
// dark scenes keep their speech. Prints one line when something was marked. Rows of the wrong
// shape throw.
void _mark_unusable_videos(Json& footage_analysis, std::optional<bool> discurso_oscuro = std::nullopt);

}  // namespace ostrival
