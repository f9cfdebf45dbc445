// The candidate table's services over the stored recorder results (velandra.json, the user's
// links, the recordings left unplaced without the speech model): the microphone notices, the
// pieces the cut still places, the voice shots no recording covers (resultados_microfonos.cpp).
#pragma once

#include "mesa/servicios.h"

namespace ruvo {

// Fills the recorder-result slots of `s` (each only when empty).
void con_resultados_microfonos(mesa::Servicios& s);

}  // namespace ruvo
