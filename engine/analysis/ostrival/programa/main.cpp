// The footage analyser run by itself, outside the engine: `ostrival <options>` with the same
// command line that `ruvo analizar` builds. Events stay off; console lines go to standard output.
#include "highlight/highlight.h"
#include "ostrival/analisis_run.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "transcriptor/transcriptor.h"

int main(int argc, char** argv) {
  transcriptor::registrar_en_herramientas();
  ostrival::instalar_cargador_detector();
  highlight::instalar();
  plataforma::modo_trabajador(argc, argv);
  plataforma::instalar_manejadores_interrupcion();
  return ostrival::programa(argc, argv);
}
