// The analysis' background people stage: after the curve stage a thread completes the views of
// the clips not read in this run (kept views put back, missing ones read alone), then waits for the
// detector to write the people into the curves; whoever runs the analysis takes the stage and
// waits for it. No error of the stage reaches the analysis: curves left without people are
// measured by the plan builder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrival/analisis_estado.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/servicios.h"

namespace ostrival {

// The read's side of the stage. At the start of the read, when people are measured during the
// analysis and `curvas` has a detector and the store's temporary folders: a fresh view folder,
// the detector on it as the stage's (warmed up), and the saved views of `reusados` (clips whose
// scenes come from the scene cache) put back; a restored view whose stored curve lacks people is
// queued at once. Returns the folder the read leaves its views in, or none. Never throws.
std::optional<fs::path> _personas_de_la_lectura(const fs::path& output_dir, const std::vector<std::string>& reusados,
                                                const ServiciosCurvas& curvas);
// As a clip's read ends: the view folder, voice and step of its usable curve go to the stage's
// detector (a "discurso probable" line when fewer frames were queued than the view holds). Never
// throws but for an interruption.
void _personas_del_clip(const std::string& ruta, const std::shared_ptr<CurvaPasada>& curva);

// Starts the background thread over the curve stage's clips (creating the detector first when
// none exists and stored curves of version 2 lack people); returns at once. From the run's
// services: the curve store and detector, the frame reader's rotation table for the views kept
// from before a pause, the grid step and the resume store's removal.
void _personas_de_fondo(const fs::path& carpeta, const std::vector<std::string>& vids, const ServiciosAnalisis& s);
// A stage is registered and not yet taken.
bool personas_pendientes();
// Takes the stage and waits for its thread, reporting (done, total) frames every 0.5 s and once
// full at the end; `abandonar` (an error or a pause, or no thread) closes the detector first,
// `acelerar` lets it widen. Unless abandoning, a pause leaves here as the interruption (the
// thread's own, or the request once the thread has had a second to end).
void esperar_personas(const std::function<void(long long, long long)>& progreso, bool abandonar, bool acelerar);

// Fills the people operations of `p`; they run when the run's curve services have a background
// detector and the store's view operations (hay_personas_de_fondo).
void piezas_personas(Piezas& p);

}  // namespace ostrival
