// Camera model, slow-motion factor, recording time zone and phone mark of a clip: read from the
// Sony sidecar "<stem>M01.XML" beside it and from the phone tags of the file.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace medios {

// Sony model code -> the name shown.
const std::map<std::string, std::string>& MODELOS();

// Partial record from the sidecar: any of modelo, lenta, tz; empty when there is none.
herramientas::Json _sony(const std::string& ruta);
// Partial record from the merged tags: empty, or exactly modelo, hora_red and tz.
herramientas::Json _celular(const herramientas::Json& tags);
// "+HH:MM" / "-HH:MM" from the offset that ends a date text, else nullopt.
std::optional<std::string> _tz(const std::optional<std::string>& fecha);

}  // namespace medios
