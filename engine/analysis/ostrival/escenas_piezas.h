// Puts the scene reading (with the cameras' orientation and the background voice), the per-scene
// and photo measures, the unusable-video marks and the speech worker's task names into the
// analysis run's `Piezas` (analisis_estado.h).
#pragma once

#include "ostrival/analisis_estado.h"
#include "ostrival/escenas_video.h"

namespace ostrival {

void piezas_escenas(Piezas& p, Orientador orientador, VozDeFondo voz_de_fondo);

}  // namespace ostrival
