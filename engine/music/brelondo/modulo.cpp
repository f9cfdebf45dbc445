// The signal measuring's entry, loaded by `analyze_track` the first time a song is measured.
#include "brelondo/medida.h"
#include "plataforma/modulos.h"

RUVO_ENTRADA(brelondo::FirmaMedir, brelondo_medir)
brelondo::Medida brelondo_medir(const std::filesystem::path& ruta) { return brelondo::medir(ruta); }
