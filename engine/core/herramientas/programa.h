// The frame of a stand-alone program's main: its body runs, an exit request becomes the exit status
// (its message, if any, on standard error after standard output is flushed), and a pause or stop
// ends it with the status the program gives for one.
#pragma once

#include <functional>

namespace herramientas {

// How long the body of a program that saves nothing on the way out may take to unwind once a pause
// or stop is pending (a body blocked where no wait looks at the request: the open of a FIFO).
inline constexpr double GRACIA_INTERRUPCION_S = 3.0;

// Runs `cuerpo`; returns 0, the status of a SalidaPedida, or `al_interrumpir()` on a
// plataforma::Interrupcion. Any other failure passes through. With a `gracia` above 0, a request
// that the body has not taken within that many seconds ends the process from a watcher thread:
// the children it started are killed and it exits with `al_interrumpir()`.
int programa(const std::function<void()>& cuerpo, const std::function<int()>& al_interrumpir, double gracia = 0.0);

}  // namespace herramientas
