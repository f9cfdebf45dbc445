// The builder's neighbours that every build links, the engine's cut module and the stand-alone
// plan builder alike: their services in one struct, and what the modules behind them ask of the
// others. No start-up: the engine adds its own neighbours on top (arranque_corte.h).
#pragma once

#include "tramonte/servicios_corte.h"

namespace ruvo {

// The window profiles (profile cache, curve modes, curve measurement, clip profiles, the person
// boxes' save and view folders), the project's records (the saved table controls, the edit log,
// the colour marks, the learned minimum), the timeline XML exporter with the recorder audio, the
// discard labels, the music version, the plan's last steps, the hand-marked speeches, their chains
// and the pins.
tramonte::ServiciosCorte vecinos_del_corte();

// What the modules behind those services ask of the others, installed once before them: the
// speech candidates' groups and chains, the curve store, the music planners, and the XML's
// recorder audio and discard labels.
void instalar_alrededor_de_los_vecinos();

}  // namespace ruvo
