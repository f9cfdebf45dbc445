// The voice-without-music rule: when most of a project's footage time is speech, the microphone
// also goes under every other shot in which somebody talks. Reads the footage analysis and the
// camera transcripts once per call; the predicate it hands out keeps its own snapshot.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/reemplazos.h"

namespace velandra {

using herramientas::Json;

// The speech stretches (start, end) of a transcript's segments: those of two or more words
// (split at runs of Unicode white space), in order.
std::vector<std::pair<double, double>> _habla(const Json& segmentos);

// The predicate `con_voz` when speech covers at least MIN_HABLA_SIN_MUSICA of the footage seconds
// (each video capped at its duration); empty when less, when there is no footage time, or when the
// analysis or transcripts.json cannot be read. `fa`: the analysis already parsed (then only the
// transcripts are read). The predicate is true for a shot whose own video's speech covers at least
// MIN_VOZ_PLANO of it and whose path, lower-cased, holds none of PALABRAS_CON_MUSICA.
ConVoz voz_sin_musica(const std::filesystem::path& carpeta_datos, const Json* fa = nullptr);

// Whether `ruta`, lower-cased, holds one of PALABRAS_CON_MUSICA.
bool con_musica(const std::string& ruta);

}  // namespace velandra
