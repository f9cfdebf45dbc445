/*
 * Fills the slots of the analysis run's `Piezas` with the scene, photo, pass and transcription
 * functions. Nothing is read or measured here: the work happens when the run later invokes a slot.
 * The slots are wrapped in lambdas where arguments must be bound or a result narrowed, and
 * assigned directly otherwise.
 */
#include "ostrival/escenas_piezas.h"

#include <tuple>

#include "ostrival/calidad_escena.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/escenas_trabajo.h"
#include "ostrival/escenas_video.h"
#include "ostrival/fotos_calidad.h"
#include "ostrival/servicios.h"
#include "ostrival/transcripcion_clip.h"
#include "ostrival/transcripcion_omitir.h"

namespace ostrival {

void piezas_escenas(Piezas& p, Orientador orientador, VozDeFondo voz_de_fondo) {
  // The closure owns both callables for as long as the slot lives. Each call copies `orientador`,
  // so the defaults that the detection fills in never alter the captured one.
  p.detectar = [orientador = std::move(orientador), voz = std::move(voz_de_fondo)](const std::string& ruta) {
    return detect_scenes_and_metadata(ruta, orientador, voz);
  };
  // Only the record is kept; the path and scene index in the tuple are dropped, since the caller
  // supplied the clip and scene.
  p.medir_escena = [](const std::string& ruta, const Json& escena, const Json& eventos, const ServiciosAnalisis& s) {
    return std::get<2>(analyze_one_scene(ruta, escena, eventos, s.destacados));
  };
  p.analizar_foto = [](const fs::path& foto) { return analyze_photo(foto); };
  p.marcar_inservibles = [](Json& fa) { _mark_unusable_videos(fa); };
  p.umbral_escenas = _umbral_escenas;
  p.calidad_en_pasada = _calidad_en_pasada;
  p.preparar_pasada = [](const AjustesPasada& a) { preparar_pasada(a); };
  p.reiniciar_pasada = [] {
    reiniciar_pasada();
  };
  p.ultima_vista = [] { return ultima_vista(); };
  p.cuadro_medio = [](const std::string& ruta) { return _cuadro_medio(ruta); };
  p.frase_para_vista = [](const Json& t) { return _frase_para_vista(t); };
  p.tarea_transcribir = TAREA_TRANSCRIBIR;
  p.inicio_transcribir = INICIO_TRANSCRIBIR;
}

}  // namespace ostrival
