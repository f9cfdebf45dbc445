// The end of a run by signal: the request the user made ("pausado" or "cancelado") and the
// ordered ending `fin_por_senal`: the job's state and lock first, then the `fin` line, then the
// job's process group. Runs on an ordinary thread, never inside a signal handler.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace eventos {

// Records the end state the user asked for ("cancelado", "pausado"), or clears it; the last
// call wins. Any thread.
void pedir(std::optional<std::string> estado);
// The recorded request, nullopt when none.
std::optional<std::string> pedido();

using GanchoTerminar = std::function<void(const std::string& estado)>;
using GanchoSalir = std::function<void()>;

// Hooks installed by the job frame; an empty function removes one.
void al_terminar(GanchoTerminar gancho);  // records the final state, releases the lock
void al_salir(GanchoSalir gancho);        // stops the memory watchdog, closes the process group

// Ends the run: final state = the request when it is a non-empty text, else "pausado"; calls
// al_terminar with it, writes `fin` with it, calls al_salir. When al_terminar fails, `fin` and
// al_salir still run and its failure is rethrown afterwards (the group must still be closed);
// a failure of al_salir reaches the caller after the `fin` line.
void fin_por_senal();

}  // namespace eventos
