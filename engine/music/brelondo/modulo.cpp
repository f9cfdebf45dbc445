// Installer of the signal measuring, loaded by `analyze_track` the first time a song is measured.
#include "brelondo/medida.h"
#include "plataforma/modulos.h"

RUVO_MODULO(brelondo_senal) { brelondo::registrar_medidor([](const std::filesystem::path& ruta) { return brelondo::medir(ruta); }); }
