// The cut's wiring of the engine's cut module (arranque_armar.cpp): the builder's services of this
// engine in one struct, and what the modules those services call ask of the others. The
// stand-alone plan builder wires its own (tramonte/programa/servicios.h).
#pragma once

#include "tramonte/servicios_corte.h"

namespace ruvo {

// The builder's neighbours that this engine has: the window profiles (profile cache, curve modes,
// curve measurement, clip profiles, the person boxes' save and view folders), the project's records
// (the saved table controls, the edit log, the colour marks, the learned minimum), the timeline XML
// exporter with the recorder audio, the discard labels, the music version, the plan's last steps,
// the hand-marked speeches, the pins and the live view.
tramonte::ServiciosCorte servicios_del_corte();

// What the modules behind those services ask of the others, installed once before them: the
// LibTorch networks loaded on demand, the speech candidates' groups and chains, the chains of the
// hand-marked speeches, the curve store, the person pass' live view, the music planners, and the
// XML's recorder audio and discard labels.
void instalar_alrededor_del_corte();

// Both, for a build (the wiring's tests) that keeps the set as it comes.
void instalar_corte();

}  // namespace ruvo
