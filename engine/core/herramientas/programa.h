// The frame of a stand-alone program's main: its body runs, an exit request becomes the exit status
// (its message, if any, on standard error after standard output is flushed), and a pause or stop
// ends it with the status the program gives for one.
#pragma once

#include <functional>

namespace herramientas {

// Runs `cuerpo`; returns 0, the status of a SalidaPedida, or `al_interrumpir()` on a
// plataforma::Interrupcion. Any other failure passes through.
int programa(const std::function<void()>& cuerpo, const std::function<int()>& al_interrumpir);

}  // namespace herramientas
