// The footage analyser run by itself, outside the engine: `ostrival <options>` with the same
// command line that `ruvo analizar` builds. Events stay off; console lines go to standard output.
#include "chapurel/chapurel.h"
#include "curvas/personas_fondo.h"
#include "curvas/servicios.h"
#include "herramientas/herramientas.h"
#include "highlight/highlight.h"
#include "medios/rotaciones.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_run.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/orientacion_detector.h"
#include "ostrival/programa/linea.h"
#include "ostrival/servicios.h"
#include "ostrival/tiempos_relojes.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "relojes/audio.h"
#include "transcriptor/transcriptor.h"

int main(int argc, char** argv) {
  // The process's error names know the speech module's errors.
  herramientas::registrar_nombre_error(transcriptor::nombre_error);
  ostrival::ServiciosAnalisis servicios;
  // The orientation decision's person detector: the process's shared one.
  servicios.detector = ostrival::get_detr_model;
  // The model check loads the shared detector and the speech model, and names their errors' kinds.
  servicios.modelos = {ostrival::cargar_detector_compartido, transcriptor::probar_carga, transcriptor::nombre_error,
                  transcriptor::archivo_error};
  // Clip curves: measured in the scene read, with the frame reader's rotation table, and stored.
  servicios.rotaciones = {[](const herramientas::Json& j) { medios::set_rotations(j); },
                          [] { return medios::ROTATIONS(); }};
  // Audience reactions: the cache of the output folder, then each scene's share of it.
  servicios.reacciones.medir = [](const std::vector<std::string>& rutas, const std::filesystem::path& salida,
                                  const ostrival::Progreso3& progreso) {
    return chapurel::ensure_chapurel(rutas, salida, false, 4, progreso);
  };
  servicios.reacciones.adelantar = [](const std::string& ruta, const std::filesystem::path& salida) {
    chapurel::adelantar(ruta, salida);
  };
  servicios.reacciones.eventos_en = chapurel::events_in;
  servicios.destacados = highlight::destacados();
  // Camera clocks: the clock correction with its audio services.
  servicios.relojes = ostrival::servicios_relojes_con(relojes::audio_real());
  servicios.curvas = curvas::servicios_del_analisis(ostrival::get_detr_model);
  // The people stage's workers measure with it too.
  curvas::registrar_tareas_personas(ostrival::get_detr_model);
  plataforma::modo_trabajador(argc, argv);
  plataforma::instalar_manejadores_interrupcion();
  return ostrival::programa(argc, argv, servicios);
}
