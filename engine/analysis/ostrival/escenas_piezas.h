// Puts the scene reading, the per-scene and photo measures, the unusable-video marks and the
// speech worker's task into the analysis run's `Piezas` (analisis_estado.h).
#pragma once

#include "ostrival/analisis_estado.h"

namespace ostrival {

void instalar_escenas(Piezas& p);

}  // namespace ostrival
