// Command words whose subsystems are not built in this engine yet. Their options are declared
// here, once, so the command line is whole; each answers `comando_no_disponible` naming the word.
// To build a word, move its descriptor into your area file and give it its handler.
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

Opcion proyecto(bool requerida = true) { return {.nombre = "--proyecto", .requerida = requerida}; }

std::vector<Comando> comandos_pendientes() {
  std::vector<Comando> r;
  r.push_back({.palabra = "cuadros",
               .opciones = {proyecto(),
                            {.nombre = "--video", .requerida = true},
                            {.nombre = "--giro", .valor = Valor::entero, .defecto = 0},
                            {.nombre = "--centro", .valor = Valor::numero, .defecto = 0.0}},
               .manejador = no_disponible});
  return r;
}

}  // namespace

RUVO_AREA(comandos_pendientes);

}  // namespace ruvo
