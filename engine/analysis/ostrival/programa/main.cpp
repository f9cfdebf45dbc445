// The footage analyser run by itself, outside the engine: `ostrival <options>` with the same
// command line that `ruvo analizar` builds. Events stay off; console lines go to standard output.
#include "chapurel/chapurel.h"
#include "highlight/highlight.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_run.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "transcriptor/transcriptor.h"

int main(int argc, char** argv) {
  transcriptor::registrar_en_herramientas();
  ostrival::instalar_cargador_detector();
  highlight::instalar();
  // Audience reactions: the cache of the output folder, then each scene's share of it.
  ostrival::piezas().reacciones = [](const std::vector<std::string>& rutas, const std::filesystem::path& salida,
                                     const ostrival::Progreso3& progreso) {
    return chapurel::ensure_chapurel(rutas, salida, false, 4, progreso);
  };
  ostrival::piezas().eventos_en = chapurel::events_in;
  plataforma::modo_trabajador(argc, argv);
  plataforma::instalar_manejadores_interrupcion();
  return ostrival::programa(argc, argv);
}
