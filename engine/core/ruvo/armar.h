// The cut command `armar` (module ruvo_armar): how the plan builder is called for a project, which
// stages the bar announces and whether a quick rebuild is honoured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace ruvo {

// True exactly when `rapido` is asked and the last build completed (`armado_ok`).
bool _rapido_valido(const herramientas::Json& p, bool rapido);
// The stage ids of the cut this run will not announce: [], ["gente"] or ["curvas", "gente"].
std::vector<std::string> _sin_armar(const std::filesystem::path& d, const herramientas::Json& p, bool rapido);
// The builder's argument vector for the project `d` with manifest `p`.
std::vector<std::string> _argv_armar(const std::filesystem::path& d, const herramientas::Json& p, bool rapido = false);
// The style file beside the engine's own program files (links resolved).
std::string _estilo();

}  // namespace ruvo
