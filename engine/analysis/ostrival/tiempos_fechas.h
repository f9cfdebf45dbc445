// Dates and times of camera metadata: the clock module's parser, under the analyser's names.
#pragma once

#include "relojes/fechas.h"

namespace ostrival {

using relojes::FechaIso;
using relojes::leer_iso8601;
using relojes::segundos_de;
using relojes::segundos_en_zona;
using relojes::segundos_en_zona_local;
using relojes::ZonaDesconocida;

}  // namespace ostrival
