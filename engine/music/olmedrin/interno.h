// Helpers shared by the profile store and the scores.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "olmedrin/olmedrin.h"

namespace olmedrin {

// A text member ("" when missing or not text).
std::string texto(const Json& e, std::string_view clave);
// A `wants` list joined with single spaces; a lone text as it is; anything else "".
std::string unir_wants(const Json& wants);
// The text a song is embedded from: its title, one space, its channel.
std::string texto_cancion(const Json& e);
// The embedder's rows, or none without one.
std::optional<Matriz> embeber(const std::vector<std::string>& texts);

}  // namespace olmedrin
