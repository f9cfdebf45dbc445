// Console and debug lines of footage discovery, camera clocks and orientation. The analysis run
// points them at its own printer and technical log at start-up; until then console lines go to
// standard output (one flushed line each) and debug lines to standard error when RUVO_DEBUG=1.
#pragma once

#include <functional>
#include <string>

namespace ostrival {

using LineaSalida = std::function<void(const std::string&)>;

// The process's one destination of console lines / debug lines (an empty function restores the
// default).
void fijar_consola_camaras(LineaSalida destino);
void fijar_depuracion_camaras(LineaSalida destino);

// One console line (no line end in `linea`); lines of concurrent threads never interleave.
void consola_camaras(const std::string& linea);
// One debug line of the technical log.
void depurar_camaras(const std::string& linea);

}  // namespace ostrival
