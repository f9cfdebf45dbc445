// `_espera`: a test job for the event contract. It starts the stage "pasos" and reports one step
// every 0.1 s; with --corto it only waits 60 s. Pause and cancel orders end it either way.
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "plataforma/interrupcion.h"
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

void cmd_espera(const Opciones& o) {
  if (o.interruptor("corto")) {
    plataforma::dormir(60.0);
    return;
  }
  const long long pasos = o.entero("pasos").value_or(600);
  eventos::configurar("_espera");
  eventos::etapa("_espera", "pasos");
  for (long long i = 1; i <= pasos; ++i) {
    plataforma::dormir(0.1);
    eventos::progreso(i, pasos, "pasos");
  }
}

std::vector<Comando> comandos_espera() {
  return {{.palabra = "_espera",
           .opciones = {{.nombre = "--proyecto"},
                        {.nombre = "--corto", .valor = Valor::interruptor},
                        {.nombre = "--pasos", .valor = Valor::entero, .defecto = 600}},
           .manejador = cmd_espera}};
}

}  // namespace

RUVO_AREA(comandos_espera);

}  // namespace ruvo
