// The event channel: everything the engine tells the desktop shell, one JSON line per event
// (contract version 1) on the duplicate of standard output that the entry keeps for it. One
// process-wide re-entrant lock serialises the lines; after `fin` nothing more is written.
// Outside the engine entry the channel stays inactive and writes nothing.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "herramientas/json.h"

namespace eventos {

using herramientas::Json;

inline constexpr int VERSION_CONTRATO = 1;

// Makes the channel active on the file descriptor `fd` and resets the run state. The channel
// does not own `fd`, except that losing the shell closes it (the descriptor is replaced by the
// null device). Takes no lock and writes nothing; called before other threads use the channel.
void activar(int fd);

// True while the channel has an output: after `activar`, until `fin`.
bool activo() noexcept;

// Writes the event {"v": 1, "tipo": tipo, ...campos}; nothing while inactive. `campos` is an
// object whose members follow "tipo" in their order. Non-finite numbers are written as null;
// bytes of a text that are not UTF-8 are written as \udcXX escapes, so the line stays whole.
void emitir(std::string_view tipo, const Json& campos = Json::object());

// The text of one event line, without its line feed.
std::string linea_evento(std::string_view tipo, const Json& campos = Json::object());

// The channel's re-entrant lock, which also guards the stage, progress and timing state.
std::recursive_mutex& cerrojo();

// Wall-clock time of the last line written (or of the activation), seconds since the epoch.
double ultimo() noexcept;

// The file descriptor events go to now, -1 while inactive.
int fd_salida() noexcept;
// Whether an `error` line of this run went out (the last resort then says only its `fin`).
bool error_escrito() noexcept;

// Wall-clock seconds since the epoch, as a fraction. Every time of the event contract comes
// from here; tests may replace the clock (nullptr restores the system clock).
double ahora();
void usar_reloj(double (*reloj)());

}  // namespace eventos
