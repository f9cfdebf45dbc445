// Row readers, log lines and number forms shared by the session steps.
#pragma once

#include <string>

#include "herramientas/numerico.h"
#include "kastovin/sesiones.h"

namespace kastovin::interno {

// One line of the technical log, to `destino` (empty: the default streams).
void registrar(const Registro& destino, Nivel nivel, const std::string& linea);

// The row's fields as the footage row reads them (filas/metraje.h): a start or a duration that
// is missing or no number counts as 0.0; a camera id that is missing or no text is "cam_0".
double inicio(const Json& fila);
double duracion(const Json& fila);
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
