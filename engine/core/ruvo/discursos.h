// The speech candidates of a project for the application (`ruvo discursos`) and the speech probe
// that the analysis also runs at its speeches stage. The probe is the plan builder's build run in
// this process for the speech candidates only; it lives in the cut module ruvo_armar, which
// registers it here when it loads.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace ruvo {

// The list under `candidates` of speech_candidates.json ([] without the key); none without the
// file, and none (with a log line) for a file that cannot be read, which the probe makes again.
std::optional<herramientas::Json> _candidatos(const std::filesystem::path& d);
// Whether speech_candidates.json is there but cannot be read.
bool _candidatos_danados(const std::filesystem::path& d);
// The candidates whose video_file has no decision in speech_overrides.json, in stored order.
herramientas::Json _pendientes(const std::filesystem::path& d);
// Runs the probe (loading ruvo_armar) and returns the candidates still undecided.
herramientas::Json _buscar_discursos(const std::filesystem::path& d);
// The probe of folder `d`, registered by ruvo_armar.
std::function<void(const std::filesystem::path& d)>& sonda_registrada();

}  // namespace ruvo
