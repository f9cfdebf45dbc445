// Discard records of the edit plan (`discard_log`): the control group of a rejection (the table
// control that brings it back), the group the user sees, and which records are listed at all
// (those with a span that no chosen shot of the same file absorbed). Pure functions.
#pragma once

#include <string>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/mantenimiento.h"

namespace proyecto {

using herramientas::Json;

// The control group of a rejection from its reason code and its key text (any JSON value).
std::string grupo_motivo(const Json& clave, const Json& reason);
// The same for a whole record: the key text is `detail` for "ventana_mala", else `quality`.
std::string grupo_control(const Json& registro);
// The group the user sees: the rejection labels' own grouping (`m.rechazos_grupo`), else the
// control group.
std::string grupo_descarte(const Json& registro, const ServiciosMantenimiento& m);

// The listed discard records: the very objects of the plan's `discard_log`, in order. Throws
// Json::out_of_range when, with a non-empty timeline, a record with a span has no `video_file`
// or a shot lacks `start`/`end`.
std::vector<Json*> descartes_listados(Json& plan);
std::vector<const Json*> descartes_listados(const Json& plan);

}  // namespace proyecto
