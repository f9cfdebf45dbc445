// The discard labels of the table decision layer behind the review sequences: each discard filed
// by its folder, the Unused ones sorted by group, every one named by its phrase.
#pragma once

#include "lurdeco/rechazados.h"

namespace lurdeco {

// The review sequences' services from the functions of the module `rechazos`.
Rechazos rechazos_de_rotulos();

}  // namespace lurdeco
