// Installer of the analysis module ruvo_analisis (the `analizar` command with the footage analyser,
// the speech recogniser and the person detector), run when the module loads: the speech and person
// detector loaders into the model check (RF-DETR weights built by our LibTorch network), the
// media index into the viewer copy of the
// single read, the file's shared probe and the frame reader's hardware decision into the single
// read, the highlight regions into the scene measure, the candidate table's publisher and the clock correction into the clock
// settlement and the analysis' live table, the clip curve measurer into the scene read, the curve
// store into the curve stage and the window profiles, and the audience reactions (into the quality
// phase), the per-second voice of long clips (into the curve stage) and the camera-to-camera sync's
// sound of doubtful clips (into the recording sessions) with the analysis' services.
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "chapurel/chapurel.h"
#include "curvas/en_la_pasada.h"
#include "curvas/perfiles.h"
#include "curvas/personas_fondo.h"
#include "curvas/servicios.h"
#include "herramientas/herramientas.h"
#include "highlight/highlight.h"
#include "kastovin/sesiones.h"
#include "medios/indice.h"
#include "medios/rotaciones.h"
#include "medios/sonda.h"
#include "mesa/mesa.h"
#include "mesa/provisorios.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/mesa_cola.h"
#include "ostrival/orientacion_detector.h"
#include "ostrival/servicios.h"
#include "ostrival/tiempos_relojes.h"
#include "plataforma/modulos.h"
#include "quibrano/cajas_muchas.h"
#include "quibrano/cuadro_exacto.h"
#include "quibrano/lectura_hw.h"
#include "relojes/audio.h"
#include "ruvo/analizar.h"
#include "ruvo/arranque.h"
#include "sync/sync.h"
#include "tramonte/gates_razones.h"
#include "transcriptor/transcriptor.h"
#include "velandra/clasificar.h"

// What the analysis asks of the modules above it.
ostrival::ServiciosAnalisis ruvo::servicios_del_analisis() {
  ostrival::ServiciosAnalisis s;
  // The live table of the analysis, and each measured clip's provisional rows: its scenes in
  // pieces with the control ratios of its stored curve.
  s.publicar_mesa = [](const std::filesystem::path& d) { mesa::publicar(d, ruvo::servicios_de_la_mesa()); };
  s.provisorios_mesa = [](const std::shared_ptr<ostrival::CurvaPasada>& pasada, const std::string& ruta,
                          const herramientas::Json& escenas, const herramientas::Json& skill) {
    // A stored record, or the single read's own measurer.
    std::optional<curvas::Curva> curva;
    if (const auto* g = dynamic_cast<const curvas::CurvaGuardada*>(pasada.get())) curva = g->registro();
    else if (const auto* p = dynamic_cast<const curvas::EnLaPasada*>(pasada.get())) curva = p->curva();
    if (!curva) throw std::invalid_argument("sin curva utilizable");
    return mesa::provisorios(
        [&](double a, double b) { return curvas::perfil_desde_curva(*curva, a, b); }, ruta, escenas, skill,
        [](const herramientas::Json& perfil, const std::string& video, const herramientas::Json& motion) {
          const std::optional<double> m = motion.is_number() ? std::optional<double>(motion.get<double>()) : std::nullopt;
          return tramonte::razones(perfil.empty() ? nullptr : &perfil, video, m, std::nullopt);
        });
  };
  // Per-second voice of long clips: the recorder module's detector over the whole file.
  s.voz_por_segundo = [](const std::string& ruta, double dur_s) -> std::optional<std::vector<int>> {
    const auto flags = velandra::voz_por_segundo_archivo(ruta, dur_s);
    if (!flags) return std::nullopt;
    std::vector<int> r;
    r.reserve(flags->size());
    for (double f : *flags) r.push_back(f > 0.5 ? 1 : 0);
    return r;
  };
  // The curve stage sets and reads the frame reader's rotation table.
  s.rotaciones = {[](const herramientas::Json& j) { medios::set_rotations(j); }, [] { return medios::ROTATIONS(); }};
  // The orientation detector reads its frames through the exact reader where it can.
  s.lector_exacto = quibrano::cuadros_exactos;
  // The orientation decision's person detector: the process's shared one.
  s.detector = ostrival::get_detr_model;
  // A file the probe cannot read is not light: the pass then makes its own copy or none.
  s.visor.tec = [](const std::string& ruta) -> herramientas::Json {
    try {
      return medios::tec(ruta);
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  s.visor.liviano = [](const herramientas::Json& tec, long long giro) { return medios::liviano(tec, giro); };
  s.visor.abre = [](const std::string& ruta) { return medios::visor_abre(ruta); };
  s.visor.clave = [](const std::string& ruta, long long giro) { return medios::clave(ruta, giro); };
  // The single read's raw probe is the file's one shared probe, and its hardware check the frame
  // reader's one decision per file and process, as for the curve module's own reads.
  s.lectura = curvas::servicios_de_lectura();
  // Audience reactions: the cache of the output folder, then each scene's share of it.
  s.reacciones.medir = [](const std::vector<std::string>& rutas, const std::filesystem::path& salida,
                          const ostrival::Progreso3& progreso) {
    return chapurel::ensure_chapurel(rutas, salida, false, 4, progreso);
  };
  s.reacciones.adelantar = [](const std::string& ruta, const std::filesystem::path& salida) {
    chapurel::adelantar(ruta, salida);
  };
  s.reacciones.eventos_en = chapurel::events_in;
  // The scene measure's highlight regions.
  s.destacados = highlight::destacados();
  // The clock step's correction.
  s.relojes = ruvo::servicios_de_relojes();
  // The curve module: the scene read measures every clip's curve on its own frames and resumes it
  // from its dump; the curve store and the person detector behind the curve and people stages.
  s.curvas = curvas::servicios_del_analisis(ostrival::get_detr_model);
  s.sesiones = ruvo::servicios_de_sesiones();
  // The model check loads the shared detector and the speech model, and names their errors' kinds.
  s.modelos = {ostrival::cargar_detector_compartido, transcriptor::probar_carga, transcriptor::nombre_error,
                transcriptor::archivo_error};
  return s;
}

// The recording sessions place their doubtful clips by the opening sound they share with each
// session's first certain clip (the analysis and the clock command).
kastovin::ServiciosSync ruvo::servicios_de_sesiones() {
  return {[](const std::vector<std::string>& rutas, double dur_s, int sr) { return sincro::extract_audio(rutas, dur_s, sr); },
          [](const kastovin::Muestras& ref, const kastovin::Muestras& tgt, int sr, double ventana_s) {
            return sincro::rms_correlate(ref, tgt, sr, ventana_s);
          }};
}

ostrival::ServiciosRelojes ruvo::servicios_de_relojes() {
  ostrival::ServiciosRelojes s = ostrival::servicios_relojes_con(relojes::audio_real());
  s.publicar_mesa = [](const std::filesystem::path& d) { mesa::publicar(d, ruvo::servicios_de_la_mesa()); };
  return s;
}

RUVO_MODULO(ruvo_analisis) {
  // The process's error names know the speech module's errors.
  herramientas::registrar_nombre_error(transcriptor::nombre_error);
  // The worker tasks of the people stage and of the person pass measure with the process's shared
  // detector.
  curvas::registrar_tareas_personas(ostrival::get_detr_model);
  quibrano::registrar_tarea_cajas(ostrival::get_detr_model);
}
