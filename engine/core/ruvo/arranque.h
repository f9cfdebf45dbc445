// Start-up wiring of the upper modules into the hooks of the lower ones.
#pragma once

namespace ruvo {

// Called once, first thing in the engine and in its worker processes (they load models too).
void instalar_modulos();

}  // namespace ruvo
