// Letting a child run on: the pages and apps the engine opens, helpers it never waits for.
#pragma once

#include "plataforma/subproceso.h"

namespace plataforma {

// Lets a child run on without waiting for it: a background thread reaps it (and drains its
// captured output) if it ends while this process still runs.
void soltar(Proceso p);

}  // namespace plataforma
