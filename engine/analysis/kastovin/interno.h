// Row readers, log lines and number forms shared by the session steps.
#pragma once

#include <string>

#include "herramientas/numerico.h"
#include "kastovin/sesiones.h"

namespace kastovin::interno {

// One line of the technical log.
void registrar(Nivel nivel, const std::string& linea);

// Start on the common clock: missing, null, false or zero count as 0.0; any other non-number is
// an error (std::invalid_argument).
double inicio(const Json& fila);
// metadata.duration_seconds: 0.0 when missing or null; a non-number, or a metadata that is not a
// map, is an error.
double duracion(const Json& fila);
// The camera identity, "cam_0" when the row has none. A non-text identity is kept apart from
// every text one.
std::string camara(const Json& fila);
bool es_video(const Json& fila);
// The path's last component.
std::string nombre(const std::string& ruta);
// printf-style "%.2f".
std::string dos_decimales(double x);
// Round half to even at `decimales` places, on the exact binary value.
using herramientas::redondear;
// NaN last, so the sort order is always a total one.
inline double clave_orden(double x) { return x != x ? __builtin_inf() : x; }

}  // namespace kastovin::interno
