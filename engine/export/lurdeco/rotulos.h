// The discard labels of the table decision layer behind the review sequences: each discard filed
// by its folder, the Unused ones sorted by group, every one named by its phrase.
#pragma once

namespace lurdeco {

// Fills rechazos() with the functions of the module `rechazos`.
void instalar_rechazos();

}  // namespace lurdeco
