// The footage finder lives in module `proyecto` (proyecto/metraje.cpp); this library keeps the
// analysis' names of it for the engine program's queries.
#include "ostrival/footage_files.h"
