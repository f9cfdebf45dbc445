// The heartbeat: a background thread that writes "latido" when no line was written for a while,
// and at every check calls the hook the job frame uses to refresh the project lock.
#pragma once

#include <functional>

namespace eventos {

// Hook called at every check, on the heartbeat thread; its failures are ignored.
void al_latir(std::function<void()> gancho);

// Starts one heartbeat thread and returns at once: every `cada_s` seconds it calls al_latir and,
// after `silencio_s` seconds without a line, emits "latido" with the stage and the detail text.
// The thread ends at its next check once the channel is inactive; it never holds the process.
void iniciar_latido(double cada_s = 5.0, double silencio_s = 10.0);

}  // namespace eventos
