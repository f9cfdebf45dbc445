// The plain lists the Full and My changes sequences are drawn from: every video file whole in
// shooting order with the cut's ranges merged, and every hand pin in or out; and the audio
// channel count of a file as ffprobe reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"

namespace lurdeco {

using herramientas::Json;

// Channels summed over the file's audio streams (0 without audio); nullopt when ffprobe fails,
// cannot be started, runs past 30 s or prints something that is no integer.
std::optional<long long> _canales_audio(const std::filesystem::path& f);
// _canales_audio of every file, 8 at a time, in input order.
std::vector<std::optional<long long>> canales_de(const std::vector<std::string>& archivos);

// One Full entry per video file of the analysis (photos left out), in shooting order then path.
// An empty editor asks editor_premiere(). Throws std::invalid_argument for a timeline clip
// without video_file, start or end.
Json completa_de(const Json& plan, const Json& footage_analysis, std::string_view editor = "");
// One My changes entry per "dentro" or "fuera" pin, by its file's shooting time, path and start.
Json cambios_de(const Json& fijados, const Json& footage_analysis, std::string_view editor = "");

}  // namespace lurdeco
