// The stand-alone builder's wiring: the builder's neighbours that the program links (window
// profiles and curves, the project's records, the timeline XML exporter with the recorder audio,
// the discard labels, the music version, the plan's last steps, the hand-marked speeches and the
// pins), put into the builder's interfaces once before the build.
#pragma once

namespace tramonte {

// What the modules behind those services ask of the others (the LibTorch networks loaded on
// demand, the speech candidates' groups and chains, the curve store, the music planners, the
// XML's recorder audio and discard labels), then the services themselves.
void instalar_vecinos_del_programa();

}  // namespace tramonte
