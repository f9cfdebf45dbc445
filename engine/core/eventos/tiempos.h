// The run timing record: seconds per stage, before the first stage, of background jobs and of
// named parts inside a stage. Collected while the run goes on; read once by the job frame into
// the command's timing file. Writes no event.
#pragma once

#include <optional>
#include <string_view>

#include "herramientas/json.h"

namespace eventos {

// Adds seconds to a background job's total.
void fondo(std::string_view nombre, double segundos);
// Adds seconds to part `nombre` of group `grupo`.
void parte(std::string_view grupo, std::string_view nombre, double segundos);

// {"antes", "etapas": [{"id", "s"}], "fondo": {...}, "<grupo>_partes": {...}...}, seconds rounded
// to one decimal; `fin` is the end time (now when absent). Reading changes nothing.
herramientas::Json tiempos(std::optional<double> fin = std::nullopt);

}  // namespace eventos
