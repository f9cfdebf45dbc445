// Wires the upper modules into the hooks of the lower ones, once at start-up.
//
// Two kinds of module. The light ones (everything a query needs) are shared libraries the program
// links, wired directly in instalar_modulos(). The heavy ones (those linking LibTorch or OpenCV's
// video, detection or image codecs: today the analysis module ruvo_analisis, which brings the
// footage analyser, the speech recogniser, the single read and the person detector) are loaded
// with plataforma::cargar_modulo by their fixed name from the engine's lib/ folder, the first time
// a command, a worker task or a hook needs them. A heavy module wires itself: its installer
// `RUVO_MODULO(<name>)` lives in its own library, in arranque_<area>.cpp beside this file
// (arranque_analisis.cpp; the cut ruvo_armar, with the plan builder, in arranque_armar.cpp).
// What loads it is said here:
//   - its command words: the descriptor in comandos_en_modulos.cpp with `en_modulo("<name>")`;
//   - its worker tasks: a task-name prefix in kTareasEnModulos;
//   - a hook a light module calls: a function registered here that loads the module first.
// A new light module is wired below; a new heavy one adds its installer file and its lines here.
#include "ruvo/arranque.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ajustes/ajustes.h"
#include "chapurel/chapurel.h"
#include "contexto/modelo.h"
#include "eventos/error_motor.h"
#include "filas/segmentos.h"
#include "firolento/firolento.h"
#include "hoja/paquete.h"
#include "medios/corrida.h"
#include "medios/indice.h"
#include "medios/ondas.h"
#include "medios/sonda.h"
#include "mesa/discursos.h"
#include "mesa/mesa.h"
#include "mesa/servicios.h"
#include "plataforma/modulos.h"
#include "plataforma/trabajadores.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/resumen.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"
#include "rechazos/rechazos.h"
#include "rescates/rescates.h"
#include "ruvo/resultados_microfonos.h"
#include "velandra/carpeta.h"
#include "velandra/consultas.h"
#include "velandra/frases.h"
#include "velandra/soundbites.h"
#include "zepetal/zepetal.h"

namespace ruvo {

namespace {

inline constexpr const char* kAnalisis = "ruvo_analisis";

// Worker tasks and initialisers by name prefix, and the module that registers them.
const std::vector<std::pair<std::string, std::string>> kTareasEnModulos = {
    {"ostrival.", kAnalisis},
    {"velandra.", kAnalisis},  // Whisper workers of the recorder transcription
    {"curvas.", kAnalisis},
    {"quibrano.", kAnalisis},  // the window profiles and the person pass
};

}  // namespace

std::optional<std::string> modulo_de_tarea(const std::string& nombre) {
  for (const auto& [prefijo, modulo] : kTareasEnModulos) {
    if (nombre.rfind(prefijo, 0) == 0) return modulo;
  }
  return std::nullopt;
}

// What the project upkeep asks of the modules above `proyecto`.
proyecto::ServiciosMantenimiento servicios_de_mantenimiento() {
  proyecto::ServiciosMantenimiento m;
  m.medios_guardar = [](const std::filesystem::path& d, const herramientas::Json& indice) { medios::guardar_indice(d, indice); };
  m.medios_migrar_ondas = [](const std::filesystem::path& d) { medios::migrar_ondas(d); };
  m.medios_falta_bytes = medios::falta_bytes;
  m.hoja_migrar = [](const std::filesystem::path& d) { hoja::migrar(d); };
  m.mesa_publicar = [](const std::filesystem::path& d) { mesa::publicar(d, servicios_de_la_mesa()); };
  m.rechazos_grupo = [](const herramientas::Json& d) { return rechazos::grupo(d); };
  m.rechazos_carpeta = [](const herramientas::Json& d) { return rechazos::carpeta(d); };
  m.ajustes_leer = [](const std::filesystem::path& d) { return ajustes::leer(d); };
  // The summary's pin counts: the strict read, so an unreadable pins file fails the summary, with
  // its catalogue code.
  m.rescates_leer = [](const std::filesystem::path& d) {
    try {
      return rescates::cargar(d);
    } catch (const rescates::Ilegible& e) {
      throw eventos::ErrorMotor("rescates_ilegibles", herramientas::Json{{"archivo", e.what()}});
    }
  };
  m.rescates_sin_enviar = [](const std::filesystem::path& d, const std::set<std::string>& videos) {
    return rescates::sin_enviar(d, videos);
  };
  return m;
}

proyecto::Servicios servicios_del_proyecto() {
  using std::filesystem::path;
  proyecto::Servicios s;
  // The camera model of the folder inspection and the recorder-audio listing.
  s.modelo_camara = [](const herramientas::Json& tags) { return contexto::modelo_camara(tags); };
  s.archivos_de_audio = [](const path& c, const solo::Elegidos& e) { return velandra::archivos_de_audio(c, e); };
  // The microphone results summary.
  s.resumen_velandra = [](const path& d) { return velandra::resumen(d); };
  // The background microphone search and the media index.
  s.zepetal_pendiente = [](const path& d) { return zepetal::pendiente(d); };
  s.medios_leer = [](const path& d) { return medios::leer(d); };
  s.medios_clave = [](const std::string& ruta, int giro) { return medios::clave(ruta, giro); };
  // The thumbnail pack's completeness.
  s.hoja_completas = [](const path& d) { return hoja::completas(d); };
  s.hoja_hay_viejas = [](const path& d) { return hoja::hay_viejas(d); };
  // The files of the hand-marked speeches, whole in the cut.
  s.archivos_a_mano = [](const path& d) { return firolento::archivos(firolento::leer(d)); };
  // The cut summary of the project state.
  s.resumen_corte = [](const herramientas::Json& plan, const std::set<std::string>& enteros,
                       const herramientas::Json& camaras) {
    return proyecto::resumen_corte(plan, enteros, servicios_de_mantenimiento(), camaras);
  };
  s.resumen_proyecto = [](const path& d, const herramientas::Json& p, const herramientas::Json& fa,
                          const herramientas::Json& estado) {
    return proyecto::resumen_proyecto(d, p, fa, estado, servicios_de_mantenimiento());
  };
  return s;
}

// What the candidate table asks of the modules above or beside it.
mesa::Servicios servicios_de_la_mesa() {
  using std::filesystem::path;
  mesa::Servicios s;
  // The fragment rows and controls of the cut, the saved controls and the pins.
  s.planos_del_plan = mesa::planos_del_plan_de;
  s.controles_del_armado = mesa::controles_del_armado_de;
  s.ajustes_leer = [](const path& d) { return ajustes::leer(d); };
  s.rescates_leer = [](const path& d) { return rescates::leer(d); };
  s.chinchetas = mesa::chinchetas_de;
  // The thumbnail pack's references.
  s.hoja_refs = [](const path& d) { return hoja::refs_todas(d); };
  // The hand-marked speeches under review.
  s.firolento_rotos = [](const path& d) { return firolento::rotos(d); };
  s.firolento_leer = [](const path& d) { return firolento::leer(d); };
  s.archivos_a_mano = [](const path& d) { return firolento::archivos(firolento::leer(d)); };
  // The recorder results, then the speech rows, links and microphone lanes.
  con_resultados_microfonos(s);
  mesa::con_discursos(s);
  return s;
}

medios::ServiciosMedios servicios_de_medios() {
  medios::ServiciosMedios s;
  s.publicar_mesa = [](const std::filesystem::path& d) { mesa::publicar(d, servicios_de_la_mesa()); };
  return s;
}

velandra::ServiciosGrabadora servicios_de_grabadora() {
  velandra::ServiciosGrabadora s;
  s.reacciones = [](const std::string& ruta) {
    std::vector<velandra::Reaccion> r;
    for (const auto& e : chapurel::extract_reactions(ruta)) {
      velandra::Reaccion x;
      if (const auto& t = filas::segmentos::Segmento(e).inicio_guardado(); !t.is_null()) x.start = t.get<double>();
      if (e.contains("kind") && !e["kind"].is_null()) x.kind = e["kind"].get<std::string>();
      r.push_back(std::move(x));
    }
    return r;
  };
  // The voice clips of the run take the hand-marked speeches' files too.
  s.vecinos.archivos_a_mano = servicios_del_proyecto().archivos_a_mano;
  return s;
}

void instalar_modulos() {
  plataforma::fijar_proveedor_tareas([](const std::string& nombre) {
    if (const auto modulo = modulo_de_tarea(nombre)) plataforma::cargar_modulo(*modulo);
  });
}

}  // namespace ruvo
