// Words served by modules loaded on demand (arranque.cpp). Their descriptors are here, in the
// program, so the command line and the table are whole in every run; each handler loads its
// module when the word runs, and the module registers the real handler (RUVO_MANEJADOR).
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

std::vector<Comando> comandos_en_modulos() {
  return {{.palabra = "analizar",
           .opciones = {{.nombre = "--proyecto", .requerida = true}},
           .manejador = en_modulo("ruvo_analisis")},
          {.palabra = "armar",
           .opciones = {{.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--rapido", .valor = Valor::interruptor, .ayuda = "rearmar sobre las curvas, sin leer el video"},
                        {.nombre = "--interfaz", .elecciones = {"es", "en"}, .ayuda = "idioma de la app: nombres en Premiere"}},
           .manejador = en_modulo("ruvo_armar")}};
}

}  // namespace

RUVO_AREA(comandos_en_modulos);

}  // namespace ruvo
