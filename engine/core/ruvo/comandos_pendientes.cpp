// Command words whose subsystems are not built in this engine yet. Their options are declared
// here, once, so the command line is whole; each answers `comando_no_disponible` naming the word.
// To build a word, move its descriptor into your area file and give it its handler.
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

// Every word has its handler now.
std::vector<Comando> comandos_pendientes() { return {}; }

}  // namespace

RUVO_AREA(comandos_pendientes);

}  // namespace ruvo
