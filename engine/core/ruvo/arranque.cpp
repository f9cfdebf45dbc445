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

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ajustes/ajustes.h"
#include "chapurel/chapurel.h"
#include "eventos/error_motor.h"
#include "hoja/paquete.h"
#include "idiomas/archivo.h"
#include "medios/corrida.h"
#include "medios/indice.h"
#include "medios/ondas.h"
#include "mesa/mesa.h"
#include "ostrival/footage_solo.h"
#include "plataforma/modulos.h"
#include "plataforma/trabajadores.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"
#include "rechazos/rechazos.h"
#include "rescates/rescates.h"
#include "ruvo/discursos_a_mano.h"
#include "velandra/frases.h"

namespace ruvo {

namespace {

inline constexpr const char* kAnalisis = "ruvo_analisis";

// Worker tasks and initialisers by name prefix, and the module that registers them.
const std::vector<std::pair<std::string, std::string>> kTareasEnModulos = {
    {"ostrival.", kAnalisis},
    {"velandra.", kAnalisis},  // Whisper workers of the recorder transcription
    {"curvas.", kAnalisis},
};

// What the project upkeep asks of the modules above `proyecto`.
proyecto::ServiciosMantenimiento servicios_de_mantenimiento() {
  proyecto::ServiciosMantenimiento m;
  m.olvidar_sueltos = [] {
    solo::olvidar();
    ostrival::olvidar_solo();
  };
  m.medios_guardar = [](const std::filesystem::path& d, const herramientas::Json& indice) { medios::_guardar(d, indice); };
  m.medios_migrar_ondas = [](const std::filesystem::path& d) { medios::migrar_ondas(d); };
  m.medios_falta_bytes = medios::falta_bytes;
  m.hoja_migrar = [](const std::filesystem::path& d) { hoja::migrar(d); };
  m.mesa_publicar = [](const std::filesystem::path& d) { mesa::publicar(d); };
  m.rechazos_grupo = [](const herramientas::Json& d) { return rechazos::grupo(d); };
  m.rechazos_carpeta = [](const herramientas::Json& d) { return rechazos::carpeta(d); };
  m.ajustes_leer = [](const std::filesystem::path& d) { return ajustes::leer(d); };
  // The summary's pin counts: the strict read, so an unreadable pins file fails the summary, with
  // its catalogue code.
  m.rescates_leer = [](const std::filesystem::path& d) {
    try {
      return rescates::_cargar(d);
    } catch (const rescates::Ilegible& e) {
      throw eventos::ErrorMotor("rescates_ilegibles", herramientas::Json{{"archivo", e.what()}});
    }
  };
  m.rescates_sin_enviar = [](const std::filesystem::path& d, const std::set<std::string>& videos) {
    return rescates::sin_enviar(d, videos);
  };
  return m;
}

}  // namespace

DeModulos& de_modulos() {
  static auto* d = new DeModulos;
  return *d;
}

void instalar_modulos() {
  // The key moments of recorder files hear the audience through the reaction detector.
  velandra::registrar_detector_reacciones([](const std::string& ruta) {
    std::vector<velandra::Reaccion> r;
    for (const auto& e : chapurel::extract_reactions(ruta)) {
      velandra::Reaccion x;
      if (e.contains("start") && !e["start"].is_null()) x.start = e["start"].get<double>();
      if (e.contains("kind") && !e["kind"].is_null()) x.kind = e["kind"].get<std::string>();
      r.push_back(std::move(x));
    }
    return r;
  });
  plataforma::fijar_proveedor_tareas([](const std::string& nombre) {
    for (const auto& [prefijo, modulo] : kTareasEnModulos) {
      if (nombre.rfind(prefijo, 0) == 0) plataforma::cargar_modulo(modulo);
    }
  });
  // The speech recogniser's language table is asked for only by a language code outside the
  // catalogue; the module is loaded then.
  idiomas::registrar_tabla_whisper([] {
    plataforma::cargar_modulo(kAnalisis);
    const auto tabla = de_modulos().tabla_whisper;
    return tabla ? tabla() : std::vector<std::string>{};
  });
  // The candidate table's publisher into the media run (upkeep has it below; the analysis module
  // adds it to the clock settlement).
  auto publicar_mesa = [](const std::filesystem::path& d) { mesa::publicar(d); };
  medios::registrar_publicar_mesa(publicar_mesa);
  // The table's fragment rows and controls, its saved controls and its pins.
  auto& ms = mesa::servicios();
  ms.planos_del_plan = mesa::_planos_del_plan;
  ms.controles_del_armado = mesa::_controles_del_armado;
  ms.ajustes_leer = [](const std::filesystem::path& d) { return ajustes::leer(d); };
  ms.ajustes_fac = ajustes::fac;
  ms.ajustes_min_dur = ajustes::min_dur;
  ms.ajustes_migrar = ajustes::migrar;
  ms.rescates_leer = [](const std::filesystem::path& d) { return rescates::leer(d); };
  ms.chinchetas = mesa::_chinchetas;
  // The speeches marked by hand: the decisions command, the whole files of the cut, the table.
  instalar_discursos_a_mano();
  // The thumbnail pack: the table's references and the state's completeness.
  ms.hoja_refs = [](const std::filesystem::path& d) { return hoja::refs_todas(d); };
  proyecto::servicios().hoja_completas = [](const std::filesystem::path& d) { return hoja::completas(d); };
  proyecto::servicios().hoja_hay_viejas = [](const std::filesystem::path& d) { return hoja::hay_viejas(d); };
  // Upkeep: the media index, the loose-file lists, the thumbnails, the table, the discard labels,
  // the saved controls and the pins.
  proyecto::instalar_servicios_mantenimiento(servicios_de_mantenimiento());
}

}  // namespace ruvo
