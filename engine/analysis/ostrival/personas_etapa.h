// The analysis' background people stage: after the curve stage a thread completes the views of
// the clips not read in this run (kept views put back, missing ones read alone), then waits for the
// detector to write the people into the curves; whoever runs the analysis takes the stage and
// waits for it. No error of the stage reaches the analysis: curves left without people are
// measured by the plan builder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ostrival/analisis_estado.h"

namespace ostrival {

// Starts the background thread over the curve stage's clips (creating the detector first when
// none exists and stored curves of version 2 lack people); returns at once.
void _personas_de_fondo(const fs::path& carpeta, const std::vector<std::string>& vids);
// A stage is registered and not yet taken.
bool personas_pendientes();
// Takes the stage and waits for its thread, reporting (done, total) frames every 0.5 s and once
// full at the end; `abandonar` (an error or a pause, or no thread) closes the detector first,
// `acelerar` lets it widen.
void esperar_personas(const std::function<void(long long, long long)>& progreso, bool abandonar, bool acelerar);

// Fills the people operations of `p` when a background detector and the store's view
// operations are registered.
void instalar_personas(Piezas& p);

}  // namespace ostrival
