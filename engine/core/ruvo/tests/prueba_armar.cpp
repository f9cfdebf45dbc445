// A small engine for the cut's tests: the real `armar` with a stand-in for the stages of the cut and
// for the XML exporter, chosen by RUVO_PRUEBA_MODO:
//   pausa   (default) the candidate stage starts a child, then steps until stopped; the profile
//           cache save leaves a mark in the file named by RUVO_PRUEBA_PERFILES
//   uno     one shot of the analysis's first file; the exporter writes timeline.xml
//   lleno   the same shot; the exporter finds the disk full
//   falla   the same shot; the exporter fails
//   documento  the same shot; the engine's own exporter writes timeline.xml
//   cargado the real cut, with every module it reaches through hooks (curve measurement, frame
//           reader, detector, speaker sampling, the document's video reader) loaded first
// Usage: ruvo_prueba_armar armar --proyecto <carpeta>.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "plataforma/soltar.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/subproceso.h"
#include "ruvo/armar.h"
#include "ruvo/comandos.h"
#include "ruvo/entrada.h"
#include "ruvo/marco.h"
#include "tramonte/tramonte.h"

int main(int argc, char** argv) {
  // The cut module wires what the engine's neighbours ask of the others when it loads; the
  // builder's services of this engine with the stand-ins in place of theirs run `armar`.
  plataforma::cargar_modulo("ruvo_armar");
  tramonte::ServiciosCorte v = ruvo::servicios_del_armado();
  auto con_los_reemplazos = [&v](int argc, char** argv) {
    const ruvo::RegistroManejador armar("armar", [v](const ruvo::Opciones& o) { ruvo::armar_con(o, v); });
    return ruvo::principal(argc, argv);
  };
  const char* m = config::ajuste("RUVO_PRUEBA_MODO");
  const std::string modo = m ? m : "pausa";
  if (modo == "cargado") {
    for (const char* modulo : {"curvas", "quibrano", "ostrival", "vintaloe", "lurdeco_video"})
      plataforma::cargar_modulo(modulo);
    return ruvo::principal(argc, argv);
  }
  if (modo == "pausa") {
    v.perfiles.save_profile_cache = [] {
      if (const auto p = config::ruta("RUVO_PRUEBA_PERFILES")) std::ofstream(*p) << "guardados";
    };
    v.etapas.seleccion = [](tramonte::Corrida&) {
      plataforma::soltar(plataforma::Proceso::lanzar({"sleep", "60"}, {.capturar_salida = false}));
      std::cerr << "armando en marcha" << std::endl;
      for (int i = 0; i < 600; ++i) plataforma::dormir(0.1);
    };
    v.etapas.armado = {};
    return con_los_reemplazos(argc, argv);
  }
  v.etapas.seleccion = [](tramonte::Corrida& c) {
    const std::string video = c.footage_analysis->begin().key();
    herramientas::Json clip = {{"video_file", video}, {"scene_type", "ceremony"}, {"in_point", 0.5}, {"out_point", 2.5},
                               {"estimated_duration", 2.0}, {"score", 50}, {"transcript_excerpt", ""}};
    c.sections = herramientas::Json::array(
        {{{"section", "ceremony"}, {"clip_count", 1}, {"estimated_duration", 2.0}, {"target_duration", 30}, {"clips", {clip}}}});
    c.clips_cronologicos = herramientas::Json::array({clip});
    c.filas = {{clip, {{"start", 0.5}, {"end", 2.5}}}};
  };
  // The rows above are the cut: no joining stage settles them again.
  v.etapas.armado = {};
  if (modo == "documento") return con_los_reemplazos(argc, argv);
  v.exportador.secuencia_para = [](const herramientas::Json&, const std::string&) { return std::make_pair(1920, 1080); };
  v.exportador.build_xml = [modo](const herramientas::Json&, const std::filesystem::path& d, const tramonte::ArgumentosXml&) {
    if (modo == "lleno") throw std::filesystem::filesystem_error("escribir", d, std::make_error_code(std::errc::no_space_on_device));
    if (modo == "falla") throw std::runtime_error("pista sin clips");
    std::ofstream(d) << "<xmeml version=\"5\"/>";
  };
  return con_los_reemplazos(argc, argv);
}
