// Bringing the curves of an older project up to date before the plan is built from them: clips
// without a version-2 curve are measured again (leaving their person view), version-2 curves
// without people get their view alone, then the people measurement runs over those views.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace curvas {

namespace fs = std::filesystem;

inline constexpr int PROCESOS_PERSONAS_SOLA = 4;

// (clips to measure again: no curve for `paso` or version 1; with `personas`, clips whose
// version-2 curve has no people), each once, in first-appearance order. Reads the store only.
std::pair<std::vector<std::string>, std::vector<std::string>> _pendientes_v2(const std::string& data_folder,
                                                                               const std::vector<std::string>& videos,
                                                                               double paso, bool personas);

// Installs the rotations of the analysis table (0 without metadata) for the whole process, then
// gives the pending non-photo clips at the folder's own step (to measure again, then view only).
std::vector<std::string> clips_faltan_v2(const std::string& data_folder, const herramientas::Json& footage_analysis,
                                         bool personas = true);
// Their number.
long long faltan_v2(const std::string& data_folder, const herramientas::Json& footage_analysis, bool personas = true);

// The people measurement over a folder of views (data folder, clips, views folder, store clips
// without frames as measured, progress in frames, worker processes) -> curves filled.
using MedirPersonasVistas = std::function<long long(const std::string&, const std::vector<std::string>&,
                                                    const fs::path&, bool,
                                                    const std::function<void(long long, long long)>&, int)>;
// Measures what `_pendientes_v2` finds in a temporary view folder that is deleted on every way
// out; the curves measured plus the view-only clips, the people through `medir_personas` (empty:
// `ensure_personas` in this process without a detector, which fails on a frame to measure).
// Errors propagate.
long long ensure_v2(const std::string& data_folder, const std::vector<std::string>& videos, double paso,
                    bool personas = true, const std::function<void(long long)>& al_faltar = {},
                    const std::function<void()>& al_personas = {},
                    const std::function<void(long long, long long)>& progreso = {},
                    MedirPersonasVistas medir_personas = {});

}  // namespace curvas
