// The analysis command `analizar` (module ruvo_analisis): the footage analyser's options for a
// project.
#pragma once

#include <filesystem>

#include "herramientas/json.h"
#include "ostrival/analisis_opciones.h"

namespace ruvo {

// The analyser's options for the project `d` with manifest `p`: the recording days' manifest when
// the project has days, else its cameras' folders; the output in `d`; transcription and the
// event's languages as the manifest says.
ostrival::OpcionesAnalisis _opciones_analisis(const std::filesystem::path& d, const herramientas::Json& p);

}  // namespace ruvo
